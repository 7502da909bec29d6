// Kernel event sequences and the key and mouse counts they make.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "platform/input_counts.h"
#include "platform/linux/evdev_activity.h"

namespace {

using platform::linux_desktop::ActivityFrames;

struct Event {
  uint16_t type, code;
  int32_t value;
  bool syncing = false;
};

const Event kSyn{EV_SYN, SYN_REPORT, 0};
Event key(uint16_t code, int32_t value) { return {EV_KEY, code, value}; }
Event rel(uint16_t code, int32_t value) { return {EV_REL, code, value}; }
Event abs(uint16_t code, int32_t value) { return {EV_ABS, code, value}; }
Event synced(Event event) {
  event.syncing = true;
  return event;
}

const ActivityFrames::Device kPlain{};
const ActivityFrames::Device kHiRes{.hiResWheel = true, .hiResHWheel = true};
const ActivityFrames::Device kTouchpad{.touch = true};

struct Case {
  std::string name;
  ActivityFrames::Device device;
  std::vector<Event> events;
  int64_t k, m;
};

// A press, two auto-repeats and the release of one key, each in its frame.
std::vector<Event> typed(uint16_t code) {
  return {key(code, 1), kSyn, key(code, 2), kSyn, key(code, 2), kSyn, key(code, 0), kSyn};
}

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"KeyPressAndRelease", kPlain, {key(KEY_A, 1), kSyn, key(KEY_A, 0), kSyn}, 1, 0},
      {"AutoRepeatCountsEachRepeat", kPlain, typed(KEY_A), 3, 0},
      {"ReleasesAloneCountNothing", kPlain, {key(KEY_A, 0), kSyn, key(KEY_B, 0), kSyn}, 0, 0},
      {"KeysTypedUnderShift",
       kPlain,
       {key(KEY_LEFTSHIFT, 1), kSyn, key(KEY_A, 1), kSyn, key(KEY_A, 0), kSyn, key(KEY_B, 1), kSyn,
        key(KEY_LEFTSHIFT, 0), kSyn},
       2,
       0},
      {"ButtonsPressAndRelease",
       kPlain,
       {key(BTN_LEFT, 1), kSyn, key(BTN_LEFT, 0), kSyn, key(BTN_RIGHT, 1), kSyn, key(BTN_RIGHT, 0),
        kSyn, key(BTN_MIDDLE, 1), kSyn, key(BTN_MIDDLE, 0), kSyn, key(BTN_SIDE, 1), kSyn,
        key(BTN_SIDE, 0), kSyn},
       0,
       8},
      {"AButtonValueOtherThanPressOrReleaseIsNoClick", kPlain, {key(BTN_LEFT, 2), kSyn}, 0, 0},
      {"RelativeMotionOncePerFrame",
       kPlain,
       {rel(REL_X, 3), rel(REL_Y, -1), kSyn, rel(REL_X, 1), kSyn, rel(REL_Y, 2), kSyn},
       0,
       3},
      {"MotionAndAClickInOneFrame", kPlain, {rel(REL_X, 4), key(BTN_LEFT, 1), kSyn}, 0, 2},
      {"AFrameWithoutMotionIsNoMove", kPlain, {kSyn, {EV_MSC, MSC_SCAN, 4}, kSyn}, 0, 0},
      {"TouchpadFingerMovesWhileDown",
       kTouchpad,
       {// lands: no move
        abs(ABS_X, 100), abs(ABS_Y, 200), key(BTN_TOUCH, 1), key(BTN_TOOL_FINGER, 1), kSyn,
        // two moves
        abs(ABS_X, 110), kSyn, abs(ABS_X, 120), abs(ABS_Y, 210), kSyn,
        // lifts
        key(BTN_TOUCH, 0), key(BTN_TOOL_FINGER, 0), kSyn},
       0,
       2},
      {"TouchpadMultiTouchPositions",
       kTouchpad,
       {key(BTN_TOUCH, 1), kSyn, abs(ABS_MT_POSITION_X, 5), kSyn, abs(ABS_MT_POSITION_Y, 6), kSyn},
       0,
       2},
      {"TouchpadHoverIsNoMove", kTouchpad, {abs(ABS_X, 100), kSyn, abs(ABS_Y, 100), kSyn}, 0, 0},
      {"TouchAndToolsAreNoButtons",
       kTouchpad,
       {key(BTN_TOUCH, 1), key(BTN_TOOL_FINGER, 1), kSyn, key(BTN_TOOL_FINGER, 0),
        key(BTN_TOOL_DOUBLETAP, 1), kSyn, key(BTN_TOOL_TRIPLETAP, 1), key(BTN_TOOL_QUADTAP, 1),
        key(BTN_TOOL_QUINTTAP, 1), key(BTN_TOOL_PEN, 1), kSyn, key(BTN_TOUCH, 0), kSyn},
       0,
       0},
      {"TouchpadClick",
       kTouchpad,
       {key(BTN_TOUCH, 1), kSyn, key(BTN_LEFT, 1), kSyn, key(BTN_LEFT, 0), kSyn},
       0,
       2},
      {"AbsolutePointerWithoutTouchAlwaysMoves", kPlain, {abs(ABS_X, 9), kSyn}, 0, 1},
      {"OpenedWithAFingerDown",
       ActivityFrames::Device{.touch = true, .touching = true},
       {abs(ABS_X, 9), kSyn},
       0,
       1},
      {"LowResolutionWheelStepByStep",
       kPlain,
       {rel(REL_WHEEL, 1), kSyn, rel(REL_WHEEL, -1), kSyn, rel(REL_HWHEEL, 1), kSyn,
        rel(REL_WHEEL, -3), kSyn},
       0,
       6},
      {"AWheelEventOfZeroIsNoStep",
       kPlain,
       {rel(REL_WHEEL, 0), kSyn, rel(REL_HWHEEL, 0), kSyn},
       0,
       0},
      {"HighResolutionWheelCountsEach120Units",
       kHiRes,
       {rel(REL_WHEEL_HI_RES, 60), kSyn, rel(REL_WHEEL_HI_RES, 60), kSyn,
        rel(REL_WHEEL_HI_RES, 120), kSyn, rel(REL_WHEEL_HI_RES, -240), kSyn,
        rel(REL_HWHEEL_HI_RES, 30), kSyn, rel(REL_HWHEEL_HI_RES, 90), kSyn},
       0,
       5},
      {"HighResolutionWheelBackAndForthMakesNoStep",
       kHiRes,
       {rel(REL_WHEEL_HI_RES, 60), kSyn, rel(REL_WHEEL_HI_RES, -60), kSyn,
        rel(REL_WHEEL_HI_RES, 60), kSyn},
       0,
       0},
      {"BothWheelsOnOneDeviceCountAStepOnce",
       kHiRes,
       {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), kSyn, rel(REL_WHEEL, -2),
        rel(REL_WHEEL_HI_RES, -240), kSyn, rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 120), kSyn},
       0,
       4},
      {"OnlyTheVerticalWheelIsHighResolution",
       ActivityFrames::Device{.hiResWheel = true},
       {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), kSyn, rel(REL_HWHEEL, 1), kSyn},
       0,
       2},
      {"StateRestoredAfterDroppedEventsIsNotCounted",
       kTouchpad,
       {{EV_SYN, SYN_DROPPED, 0},
        synced(key(KEY_A, 1)),
        synced(key(BTN_LEFT, 1)),
        synced(key(BTN_TOUCH, 1)),
        synced(rel(REL_WHEEL, 1)),
        synced(kSyn),
        // the finger is down now, so this moves
        abs(ABS_X, 3),
        kSyn},
       0,
       1},
      {"AFrameCutShortByDroppedEventsIsNoMove",
       kPlain,
       {rel(REL_X, 1), {EV_SYN, SYN_DROPPED, 0}, synced(kSyn)},
       0,
       0},
  };
  // Every modifier, pressed, repeated and released alone.
  for (auto [name, code] : std::vector<std::pair<std::string, uint16_t>>{
           {"LeftShift", KEY_LEFTSHIFT},
           {"RightShift", KEY_RIGHTSHIFT},
           {"LeftControl", KEY_LEFTCTRL},
           {"RightControl", KEY_RIGHTCTRL},
           {"LeftAlt", KEY_LEFTALT},
           {"RightAltOrAltGr", KEY_RIGHTALT},
           {"LeftMeta", KEY_LEFTMETA},
           {"RightMeta", KEY_RIGHTMETA},
           {"CapsLock", KEY_CAPSLOCK},
           {"NumLock", KEY_NUMLOCK},
           {"Fn", KEY_FN},
       })
    all.push_back({"ModifierAlone" + name, kPlain, typed(code), 0, 0});
  return all;
}

class ActivityFramesTest : public testing::TestWithParam<Case> {};

TEST_P(ActivityFramesTest, CountsKeysAndMouseEvents) {
  const Case& c = GetParam();
  ActivityFrames frames(c.device);
  int64_t k = 0, m = 0;
  for (const Event& event : c.events) {
    frames.feed(event.type, event.code, event.value, event.syncing, [&](uint32_t type, int64_t n) {
      ASSERT_GT(n, 0);
      (type == platform::event_type::keyDown ? k : m) += n;
    });
  }
  EXPECT_EQ(k, c.k);
  EXPECT_EQ(m, c.m);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ActivityFramesTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Which tap event each button gives: the count is the same, but the tap's
// mask is built from these types.
TEST(ActivityFrames, ButtonsAndMovesHaveTheirEventTypes) {
  namespace type = platform::event_type;
  ActivityFrames frames(kPlain);
  std::vector<uint32_t> seen;
  auto emit = [&](uint32_t t, int64_t) { seen.push_back(t); };
  for (const Event& e : {key(BTN_LEFT, 1), key(BTN_LEFT, 0), key(BTN_RIGHT, 1), key(BTN_RIGHT, 0),
                         key(BTN_MIDDLE, 1), key(BTN_MIDDLE, 0), rel(REL_X, 1), kSyn,
                         rel(REL_WHEEL, 1), key(KEY_A, 1)})
    frames.feed(e.type, e.code, e.value, false, emit);
  EXPECT_EQ(seen,
            (std::vector<uint32_t>{type::leftMouseDown, type::leftMouseUp, type::rightMouseDown,
                                   type::rightMouseUp, type::otherMouseDown, type::otherMouseUp,
                                   type::mouseMoved, type::scrollWheel, type::keyDown}));
}

}  // namespace
