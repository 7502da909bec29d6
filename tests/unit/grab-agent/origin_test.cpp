/*
 * Checks the origin record that describes where a capture was made: a rectangle in top-left space
 * and the number of its display. Without a rectangle the screen under the pointer is described
 * whole; with one, the rectangle itself is reported and the display is the one it overlaps most.
 * Screen frames and the pointer are in bottom-left space, so the expected y values differ from the
 * frames.
 */
#include "grab-agent/origin.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

// A 1440 x 900 primary screen (number 1) and a 1920 x 1080 screen (number 2)
// to its right, bottoms aligned.
grabtest::FakeScreens sideBySide() {
  grabtest::FakeScreens s;
  s.list = {{{0, 0, 1440, 900}, 1}, {{1440, 0, 1920, 1080}, 2}};
  s.main = s.list[0];
  s.displays = {{1, {0, 0, 1440, 900}}, {2, {1440, -180, 1920, 1080}}};
  return s;
}

common::Record record(double x, double y, double w, double h, uint32_t id) {
  return {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"displayId", id}};
}

// A screen holds its left edge but not its right or top one: x 1440 belongs to the second screen,
// and y 900 is already outside the primary. A pointer on no screen falls back to the main one.
TEST(CaptureOrigin, WithoutRectangleDescribesTheScreenUnderThePointer) {
  struct Case {
    const char* name;
    platform::Point pointer;
    common::Record expected;
  };
  const Case cases[] = {
      {"pointer on the second screen", {2000, 500}, record(1440, -180, 1920, 1080, 2)},
      {"pointer on the primary screen", {100, 100}, record(0, 0, 1440, 900, 1)},
      {"pointer on the shared edge", {1440, 10}, record(1440, -180, 1920, 1080, 2)},
      {"pointer at the primary's top edge falls back to the main screen", {10, 900},
       record(0, 0, 1440, 900, 1)},
      {"pointer off every screen: main screen", {-50, -50}, record(0, 0, 1440, 900, 1)},
  };
  for (const auto& c : cases) {
    auto screens = sideBySide();
    screens.mouse = c.pointer;
    EXPECT_EQ(grab::captureOrigin(screens), c.expected) << c.name;
  }
}

TEST(CaptureOrigin, RectangleNamesTheScreenItOverlapsMost) {
  struct Case {
    const char* name;
    platform::Rect rect;
    common::Record expected;
  };
  // The first rectangle spans x 1340 to 1590, with 100 on the first screen and 150 on the second,
  // so 150 / 250 = 60 % decides. A width of -50 from x 100 becomes x 50 with width 50.
  const Case cases[] = {
      {"60 % on the second", {1340, 0, 250, 100}, record(1340, 0, 250, 100, 2)},
      {"60 % on the first", {1290, 0, 250, 100}, record(1290, 0, 250, 100, 1)},
      {"exact half: first in the list", {1340, 0, 200, 100}, record(1340, 0, 200, 100, 1)},
      {"negative width standardized", {100, 10, -50, 20}, record(50, 10, 50, 20, 1)},
      {"outside every display: first screen", {-5000, -5000, 10, 10},
       record(-5000, -5000, 10, 10, 1)},
  };
  for (const auto& c : cases) {
    auto screens = sideBySide();
    // The pointer stays on the second screen, which shows that it has no say once there is a
    // rectangle.
    screens.mouse = {2000, 500};
    EXPECT_EQ(grab::captureOrigin(screens, c.rect), c.expected) << c.name;
  }
}

TEST(CaptureOrigin, MissingNumbersAndScreens) {
  grabtest::FakeScreens none;
  EXPECT_EQ(grab::captureOrigin(none), common::Record::object());
  EXPECT_EQ(grab::captureOrigin(none, platform::Rect{0, 0, 10, 10}), common::Record::object());

  grabtest::FakeScreens unnumbered;
  unnumbered.list = {{{0, 0, 800, 600}, std::nullopt}};
  unnumbered.mouse = {10, 10};
  // A screen without a number is reported as display 0, with its bounds taken from its frame.
  EXPECT_EQ(grab::captureOrigin(unnumbered), record(0, 0, 800, 600, 0));

  // No screen list but a main screen: its own top edge is the reference.
  grabtest::FakeScreens mainOnly;
  // displays is empty, so the values must come from the frame: y is 600 - 0 - 600 = 0.
  mainOnly.main = platform::Screen{{0, 0, 800, 600}, 3};
  EXPECT_EQ(grab::captureOrigin(mainOnly), record(0, 0, 800, 600, 3));
}

}  // namespace
