// Watching Fn on emulated kernel input devices (umockdev): the tool finds
// them through udev and reads them with libevdev as it would real ones.
#include "tests/e2e/speak-latch/latch_fixture.h"

namespace latchtest {
namespace {

const EmulatedKeyboard kPlain{"/dev/input/event4", "plain-keyboard.ioctl", ""};

EmulatedKeyboard fnKeyboard(const std::string& events) {
  return {"/dev/input/event9", "fn-keyboard.ioctl", events};
}

TEST(FunctionKey, PressAndReleaseGiveDownAndUp) {
  // Fn goes down, repeats, Shift is pressed and released while it is held,
  // Fn comes up, then an ordinary key is typed; a second keyboard has no Fn.
  Process tool(
      underEmulatedDevices("two-keyboards.umockdev", {kPlain, fnKeyboard("fn-tap.events")}, {"fn"}),
      emulationEnv(sharedServer()));
  expectLine(tool, kReady);
  expectLine(tool, kDown);
  expectLine(tool, kUp);
  // The events end with a key press 0.1 s after the release; nothing more
  // is written for it.
  EXPECT_FALSE(tool.readLine(400ms));
  expectQuietEndOnClosedInput(tool);
}

TEST(FunctionKey, WithoutAKeyboardThatReportsFnItIsDenied) {
  auto result = run(underEmulatedDevices("plain-keyboard.umockdev", {kPlain}, {"fn"}),
                    emulationEnv(sharedServer()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kDenied + "\n");
  EXPECT_EQ(result.err, "");
}

TEST(FunctionKey, ServerLostWhileDownGivesUpThenDisabled) {
  auto server = std::make_unique<XServer>();
  Process tool(underEmulatedDevices("two-keyboards.umockdev",
                                    {kPlain, fnKeyboard("fn-hold.events")}, {"fn"}),
               emulationEnv(*server));
  expectLine(tool, kReady);
  expectLine(tool, kDown);
  server.reset();
  expectLine(tool, kUp);
  expectLine(tool, kDisabled);
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
}

}  // namespace
}  // namespace latchtest
