// focus-tally's counts and permission in a Wayland session, from emulated
// kernel input devices.
#include <csignal>
#include <memory>

#include "tests/e2e/kernel-input/kernel_input_fixture.h"

namespace kerneltest {
namespace {

const std::string kGranted = R"({"perm":"input-granted"})";
const std::string kDenied = R"({"perm":"input-denied"})";

// A press, two auto-repeats and the release of one key.
std::vector<Frame> typed(uint16_t code) {
  return {{key(code, 1)}, {key(code, 2)}, {key(code, 2)}, {key(code, 0)}};
}

std::vector<Frame> modifiersAlone() {
  std::vector<Frame> frames;
  for (uint16_t code :
       {KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
        KEY_LEFTMETA, KEY_RIGHTMETA, KEY_CAPSLOCK, KEY_NUMLOCK, KEY_FN})
    for (auto& frame : typed(code)) frames.push_back(frame);
  return frames;
}

struct Case {
  std::string name;
  std::vector<Emulated> devices;
  int64_t k, m;  // the first second's line
};

std::vector<Case> cases() {
  return {
      {"AutoRepeat", {{kKeyboard, typed(KEY_A)}}, 3, 0},
      {"ReleasesCountNothing",
       {{kKeyboard, {{key(KEY_A, 1)}, {key(KEY_A, 0)}, {key(KEY_B, 0)}, {key(KEY_SPACE, 0)}}}},
       1,
       0},
      {"EachModifierAlone", {{kKeyboard, modifiersAlone()}}, 0, 0},
      {"Buttons",
       {{kMouse,
         {{key(BTN_LEFT, 1)},
          {key(BTN_LEFT, 0)},
          {key(BTN_RIGHT, 1)},
          {key(BTN_RIGHT, 0)},
          {key(BTN_MIDDLE, 1)},
          {key(BTN_MIDDLE, 0)}}}},
       0,
       6},
      {"RelativeMotionFrames",
       {{kMouse, {{rel(REL_X, 3), rel(REL_Y, -2)}, {rel(REL_X, 1)}, {rel(REL_Y, 5)}}}},
       0,
       3},
      {"TouchpadMotionFrames",
       {{kTouchpad,
         {// a finger lands (no move), moves twice, lifts
          {abs(ABS_X, 100), abs(ABS_Y, 100), key(BTN_TOUCH, 1), key(BTN_TOOL_FINGER, 1)},
          {abs(ABS_X, 120)},
          {abs(ABS_X, 130), abs(ABS_Y, 110)},
          {key(BTN_TOUCH, 0), key(BTN_TOOL_FINGER, 0)},
          // hovering is no move; two fingers are no button
          {abs(ABS_X, 300)},
          {key(BTN_TOOL_DOUBLETAP, 1)},
          {key(BTN_TOOL_DOUBLETAP, 0)}}}},
       0,
       2},
      {"LowResolutionWheel",
       {{kMouse, {{rel(REL_WHEEL, 1)}, {rel(REL_WHEEL, -1)}, {rel(REL_HWHEEL, 2)}}}},
       0,
       4},
      {"HighResolutionWheel",
       {{kHiResMouse,
         {{rel(REL_WHEEL_HI_RES, 60)},
          {rel(REL_WHEEL_HI_RES, 60)},
          {rel(REL_WHEEL_HI_RES, -240)},
          {rel(REL_HWHEEL_HI_RES, 120)}}}},
       0,
       4},
      {"BothWheelsOnOneDevice",
       {{kHiResMouse,
         {{rel(REL_WHEEL_HI_RES, 60)},
          {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 60)},
          {rel(REL_WHEEL, -2), rel(REL_WHEEL_HI_RES, -240)},
          {rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 120)}}}},
       0,
       4},
      {"KeyboardAndMouseTogether",
       {{kKeyboard, {{key(KEY_A, 1)}, {key(KEY_A, 0)}, {key(KEY_B, 1)}, {key(KEY_B, 0)}}},
        {kMouse, {{rel(REL_X, 1)}, {key(BTN_LEFT, 1)}, {key(BTN_LEFT, 0)}}}},
       2,
       3},
      // One wheel event that claims more steps than any count holds.
      {"MouseCountStopsAtTheCap",
       {{kMouse, {{rel(REL_WHEEL, 150'000)}, {key(BTN_LEFT, 1)}, {key(BTN_LEFT, 0)}}}},
       0,
       100'000},
  };
}

TEST(KernelCounts, EventSequencesGiveExactCounts) {
  // The cases run side by side: each needs two seconds of count lines.
  TempDir dir;
  std::vector<Case> all = cases();
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Process>> tools;
  for (const Case& c : all) {
    dirs.push_back(std::make_unique<TempDir>());
    tools.push_back(std::make_unique<Process>(
        underEmulation(*dirs.back(), c.devices, kFocusTally, {}), waylandEnv()));
  }
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].name);
    Process& tool = *tools[i];
    expectLine(tool, kGranted);
    // Every script is replayed within 0.2 s of the start, before the first
    // tick; the next second has nothing, so the cap did not carry over.
    auto first = nextCounts(tool);
    ASSERT_TRUE(first) << tool.errors();
    EXPECT_EQ(*first, std::make_pair(all[i].k, all[i].m));
    auto second = nextCounts(tool);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::make_pair(int64_t{0}, int64_t{0}));
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.errors(), "");
  }
}

TEST(KernelCounts, WithoutAReadableDeviceInputIsDeniedAndCountsAreZero) {
  // A keyboard that cannot be read, and a readable lid switch.
  TempDir dir;
  Process tool(underEmulation(dir, {{kKeyboard, {}, false}, {kSwitch}}, kFocusTally, {}),
               waylandEnv());
  expectLine(tool, kDenied);
  auto counts = nextCounts(tool);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_TRUE(tool.running());
  tool.signal(SIGTERM);
  EXPECT_EQ(tool.errors(), "");
}

TEST(KernelCounts, RequestCannotPromptAndSaysNothing) {
  TempDir dir;
  for (bool readable : {true, false}) {
    auto result =
        run(underEmulation(dir, {{kKeyboard, {}, readable}}, kFocusTally, {"watch", "--request"}),
            waylandEnv());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace kerneltest
