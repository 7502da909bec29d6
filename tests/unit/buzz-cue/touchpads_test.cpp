// What a touchpad tells about haptics, read from its sysfs bitmaps.
#include "platform/linux/touchpads.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_desktop::bitmapHas;
using platform::linux_desktop::describeTouchpad;

TEST(TouchpadBits, SysfsBitmaps) {
  struct Case {
    const char* words;
    unsigned bit;
    bool set;
  };
  const Case cases[] = {
      {"0", 0, false},
      {"1", 0, true},
      {"80", 7, true},  // INPUT_PROP_HAPTIC_TOUCHPAD alone
      {"85", 2, true},
      {"85", 1, false},
      {"85\n", 7, true},
      {"8000 0", 0x4f, true},  // FF_HAPTIC, in the second word
      {"8000000000000000 0", 0x7f, true},
      {"8000000000000000 0", 0x3f, false},
      {"107030000 0", 0x50, true},   // a gamepad: rumble, periodic, gain...
      {"107030000 0", 0x4f, false},  // ...but no FF_HAPTIC
      {"0 107030000", 0x20, true},
      {"1 0 0", 128, true},
      {"", 0, false},
      {"   ", 0, false},
      {"zz", 0, false},
      {"12345678901234567", 0, false},  // longer than a word
      {"1", 200, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bitmapHas(c.words, c.bit), c.set) << '"' << c.words << "\" bit " << c.bit;
}

TEST(TouchpadBits, WhatATouchpadTells) {
  struct Case {
    const char* properties;
    const char* forceFeedback;
    std::optional<bool> haptic;
    bool hostPlayable;
  };
  const Case cases[] = {
      {"81", "8000 0", true, true},     // haptic, the host plays
      {"80", "0", true, false},         // haptic, the device plays by itself
      {"1", "8000 0", false, true},     // takes effects but says it is not haptic
      {"1", "0", std::nullopt, false},  // tells nothing
      {"", "", std::nullopt, false},    // no attributes at all
  };
  for (const auto& c : cases) {
    auto t = describeTouchpad(c.properties, c.forceFeedback);
    EXPECT_EQ(t.haptic, c.haptic) << c.properties << " / " << c.forceFeedback;
    EXPECT_EQ(t.hostPlayable, c.hostPlayable) << c.properties << " / " << c.forceFeedback;
  }
}

}  // namespace
