#include "grab-agent/shortcut.h"

#include <gtest/gtest.h>

namespace {

// "Command" is the Super key (bit 0x0100); "CommandOrControl" names this
// desktop's usual shortcut modifier, Control (bit 0x1000), so the two are
// different chords.
TEST(Accelerator, ParsesKeyAndModifiers) {
  struct Case {
    const char* text;
    uint32_t key, mask;
  };
  const Case cases[] = {
      {"CommandOrControl+Shift+A", 0, 0x1200},
      {"Control+Shift+A", 0, 0x1200},
      {"Command+Shift+A", 0, 0x0300},
      {"Command+Shift+4", 21, 0x0300},
      {"Alt+Space", 49, 0x0800},
      {"Control+F12", 111, 0x1000},
      {"Command+Alt+Control+Shift+Escape", 53, 0x1B00},
      {"+Command++A+", 0, 0x0100},
      {"Command+Command+A", 0, 0x0100},
      {"Command+CommandOrControl+A", 0, 0x1100},
      {"CommandOrControl+Control+A", 0, 0x1000},
      {"Shift+Command+A", 0, 0x0300},
      {"Command+Shift+Backspace", 51, 0x0300},
      {"Command+Shift+Delete", 117, 0x0300},
      {"Control+\\", 42, 0x1000},
      {"Control+PageDown", 121, 0x1000},
  };
  auto keys = grab::keyTable();
  for (const auto& c : cases) {
    auto result = grab::accelerator(c.text, keys);
    ASSERT_TRUE(result) << c.text;
    EXPECT_EQ(*result, (grab::Accelerator{c.key, c.mask})) << c.text;
  }
}

TEST(Accelerator, RefusesMalformedStringsWhole) {
  auto keys = grab::keyTable();
  for (const char* text : {"A", "Shift+a", "Option+A", "Command+", "Command+Plus", "", "+", "++",
                           "command+A", "Command+A+Shift", "Command+ A", "Command+F13",
                           "Command+Num0", "Command++"}) {
    EXPECT_FALSE(grab::accelerator(text, keys)) << text;
  }
}

TEST(KeyTable, HoldsTheSeventyThreeKeys) {
  auto keys = grab::keyTable();
  EXPECT_EQ(keys.size(), 73u);
  EXPECT_EQ(keys.at("Backspace"), 51u);
  EXPECT_EQ(keys.at("Delete"), 117u);
  EXPECT_EQ(keys.at("5"), 23u);
  EXPECT_EQ(keys.at("6"), 22u);
}

}  // namespace
