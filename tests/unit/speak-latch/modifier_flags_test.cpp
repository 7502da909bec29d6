// The translation of modifier presses from several devices into
// flags-changed events.
#include "platform/linux/modifier_flags.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_desktop::Modifier;
using platform::linux_desktop::ModifierFlags;
using namespace platform;

TEST(ModifierFlags, EachKeyHasItsCodeAndBits) {
  struct Case {
    Modifier modifier;
    uint32_t keyCode;
    // Compared for equality as a whole, so a left or right key must set both the shared bit and
    // its own side bit, and nothing else; function has a single bit.
    uint64_t flags;
  } cases[] = {
      {Modifier::leftControl, kKeyControl, kFlagControl | kFlagLeftControl},
      {Modifier::rightControl, kKeyRightControl, kFlagControl | kFlagRightControl},
      {Modifier::leftShift, kKeyShift, kFlagShift | kFlagLeftShift},
      {Modifier::rightShift, kKeyRightShift, kFlagShift | kFlagRightShift},
      {Modifier::leftCommand, kKeyCommand, kFlagCommand | kFlagLeftCommand},
      {Modifier::rightCommand, kKeyRightCommand, kFlagCommand | kFlagRightCommand},
      {Modifier::leftOption, kKeyOption, kFlagOption | kFlagLeftOption},
      {Modifier::rightOption, kKeyRightOption, kFlagOption | kFlagRightOption},
      {Modifier::function, kKeyFunction, kFlagFunction},
  };
  for (auto& c : cases) {
    // A fresh tracker for each case keeps a key left down by one row from adding bits to the next.
    ModifierFlags tracker;
    auto down = tracker.change(1, c.modifier, true);
    // Stops the test here on an empty result, since the next lines dereference it.
    ASSERT_TRUE(down);
    EXPECT_EQ(down->keyCode, c.keyCode);
    EXPECT_EQ(down->flags, c.flags);
    auto up = tracker.change(1, c.modifier, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->keyCode, c.keyCode);
    EXPECT_EQ(up->flags, 0u);
  }
}

TEST(ModifierFlags, RepeatsAndStrayReleasesChangeNothing) {
  ModifierFlags tracker;
  // A release with no earlier press on that device yields no event.
  EXPECT_FALSE(tracker.change(1, Modifier::rightOption, false));
  EXPECT_TRUE(tracker.change(1, Modifier::rightOption, true));
  EXPECT_FALSE(tracker.change(1, Modifier::rightOption, true));
  EXPECT_TRUE(tracker.change(1, Modifier::rightOption, false));
  EXPECT_FALSE(tracker.change(1, Modifier::rightOption, false));
}

TEST(ModifierFlags, AKeyHeldOnTwoKeyboardsIsUpOnlyWhenBothLetGo) {
  ModifierFlags tracker;
  tracker.change(1, Modifier::function, true);
  // The second press still yields an event, although the flags stay the same as after the first.
  auto second = tracker.change(2, Modifier::function, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->flags, kFlagFunction);
  auto first = tracker.change(1, Modifier::function, false);
  ASSERT_TRUE(first);
  // Device 2 still holds the key, so device 1's release is reported with the bit still set.
  EXPECT_EQ(first->flags, kFlagFunction);
  EXPECT_EQ(tracker.change(2, Modifier::function, false)->flags, 0u);
}

TEST(ModifierFlags, LeftAndRightOptionKeepTheirOwnBits) {
  ModifierFlags tracker;
  tracker.change(1, Modifier::leftOption, true);
  auto right = tracker.change(1, Modifier::rightOption, true);
  EXPECT_EQ(right->flags, kFlagOption | kFlagLeftOption | kFlagRightOption);
  // Only the right side bit goes; the shared option bit stays because left option is still down.
  auto rightUp = tracker.change(1, Modifier::rightOption, false);
  EXPECT_EQ(rightUp->keyCode, kKeyRightOption);
  EXPECT_EQ(rightUp->flags, kFlagOption | kFlagLeftOption);
}

TEST(ModifierFlags, AForgottenDeviceReleasesWhatItHeld) {
  ModifierFlags tracker;
  tracker.change(1, Modifier::function, true);
  tracker.change(1, Modifier::leftShift, true);
  tracker.change(2, Modifier::rightOption, true);
  auto released = tracker.forget(1);
  // Device 1 held two keys, so two events are due; the check also keeps back() off an empty list.
  ASSERT_EQ(released.size(), 2u);
  // The last event shows the state after both releases, leaving just device 2's right option. The
  // order of the two releases is not tested.
  EXPECT_EQ(released.back().flags, kFlagOption | kFlagRightOption);
  EXPECT_EQ(tracker.flags(), kFlagOption | kFlagRightOption);
  // The first call cleared device 1, so nothing remains to release.
  EXPECT_TRUE(tracker.forget(1).empty());
}

}  // namespace
