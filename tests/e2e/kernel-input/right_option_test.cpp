// speak-latch in a Wayland session: right Option is KEY_RIGHTALT on any
// emulated keyboard, and the permission is a readable input device.
#include "tests/e2e/kernel-input/kernel_input_fixture.h"

namespace kerneltest {
namespace {

const std::string kReady = R"({"event":"ready"})";
const std::string kDown = R"({"event":"down"})";
const std::string kUp = R"({"event":"up"})";

// Ends the watch by closing its input: status 0, nothing more written.
void expectQuietEnd(Process& tool) {
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
  EXPECT_EQ(tool.errors(), "");
}

// The keyboard plays `frames` to a "right-option" watch, which says ready,
// then one down and one up, and nothing more within `quiet`.
void expectOnePress(const std::vector<Frame>& frames, Millis quiet) {
  TempDir dir;
  Process tool(underEmulation(dir, {{kKeyboard, frames}}, kSpeakLatch, {"right-option"}),
               waylandEnv());
  expectLine(tool, kReady);
  expectLine(tool, kDown);
  expectLine(tool, kUp);
  EXPECT_FALSE(tool.readLine(quiet));
  expectQuietEnd(tool);
}

TEST(KernelRightOption, PressRepeatAndReleaseGiveDownAndUp) {
  expectOnePress({{key(KEY_RIGHTALT, 1)},
                  {key(KEY_RIGHTALT, 2)},
                  {key(KEY_A, 1)},
                  {key(KEY_A, 0)},
                  {key(KEY_RIGHTALT, 2)},
                  {key(KEY_RIGHTALT, 0)},
                  // left Alt alone changes nothing
                  {key(KEY_LEFTALT, 1)},
                  {key(KEY_LEFTALT, 0)}},
                 400ms);
}

TEST(KernelRightOption, LeftAltHeldDoesNotHideRightAlt) {
  expectOnePress({{key(KEY_LEFTALT, 1)},
                  {key(KEY_RIGHTALT, 1)},
                  {key(KEY_RIGHTALT, 0)},
                  {key(KEY_LEFTALT, 0)}},
                 300ms);
}

struct PermissionCase {
  std::string name;
  std::vector<Emulated> devices;
  bool granted;
};

TEST(KernelRightOption, PermissionIsAReadableInputDevice) {
  std::vector<PermissionCase> cases = {
      {"keyboard", {{kKeyboard}}, true},
      {"mouse", {{kMouse}}, true},
      {"touchpad", {{kTouchpad}}, true},
      {"unreadable keyboard and a readable lid switch", {{kKeyboard, {}, false}, {kSwitch}}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto query = run(underEmulation(dir, c.devices, kSpeakLatch, {"--permission"}), waylandEnv());
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(query.out, c.granted ? "{\"granted\":true}\n" : "{\"granted\":false}\n");
    EXPECT_EQ(query.err, "");

    auto request = run(underEmulation(dir, c.devices, kSpeakLatch, {"--request"}), waylandEnv());
    EXPECT_EQ(request.status, 0);
    EXPECT_EQ(request.out, "");

    if (!c.granted) {
      auto watch = run(underEmulation(dir, c.devices, kSpeakLatch, {"right-option"}), waylandEnv());
      EXPECT_EQ(watch.status, 0);
      EXPECT_EQ(watch.out, "{\"event\":\"denied\"}\n");
      EXPECT_EQ(watch.err, "");
    }
  }
}

}  // namespace
}  // namespace kerneltest
