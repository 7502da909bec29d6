// Devices that come and go while the kernel route runs. umockdev's library
// plays the udev side (new devices and their add and remove notices), so this
// binary runs under umockdev-wrapper and the tools inherit the emulation.
#include <linux/input.h>
#include <umockdev.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "tests/e2e/kernel-input/kernel_input_fixture.h"

namespace kerneltest {
namespace {

class Testbed {
 public:
  Testbed() : testbed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(testbed_); }

  // Adds the device with the events it replays once opened, and tells udev.
  void plug(const Device& device, const std::vector<Frame>& frames = {}) {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_file(
        testbed_, (kDevices + "/" + device.description).c_str(), &error))
        << error->message;
    ASSERT_TRUE(umockdev_testbed_load_ioctl(testbed_, device.node.c_str(),
                                            (kDevices + "/" + device.ioctls).c_str(), &error))
        << error->message;
    if (!frames.empty()) {
      std::string script = dir_.file("events" + std::to_string(scripts_++));
      std::ofstream(script) << evemuScript(frames);
      ASSERT_TRUE(
          umockdev_testbed_load_evemu_events(testbed_, device.node.c_str(), script.c_str(), &error))
          << error->message;
    }
    umockdev_testbed_uevent(testbed_, sysPath(device).c_str(), "add");
  }
  // Sends one key event and its SYN_REPORT now, through the device node.
  void send(const Device& device, uint16_t code, int32_t value) {
    input_event events[2]{};
    events[0].type = EV_KEY;
    events[0].code = code;
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    int fd = umockdev_testbed_get_dev_fd(testbed_, device.node.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, events, sizeof events), static_cast<ssize_t>(sizeof events));
  }
  void unplug(const Device& device) {
    umockdev_testbed_uevent(testbed_, sysPath(device).c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysPath(device).c_str());
  }

 private:
  // "/dev/input/event24" stands at "/sys/devices/virtual/input/input24/event24".
  static std::string sysPath(const Device& device) {
    std::string number = device.node.substr(device.node.find("event") + 5);
    return "/sys/devices/virtual/input/input" + number + "/event" + number;
  }

  UMockdevTestbed* testbed_;
  TempDir dir_;
  int scripts_ = 0;
};

std::map<std::string, std::string> env() {
  // The preload library is already in the test's environment.
  return waylandEnv();
}

TEST(KernelHotplug, AKeyboardPluggedInMidIntervalIsCounted) {
  Testbed testbed;
  testbed.plug(kMouse);
  Process tool({kFocusTally}, env());
  expectLine(tool, R"({"perm":"input-granted"})");
  auto quiet = nextCounts(tool);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(*quiet, std::make_pair(int64_t{0}, int64_t{0}));
  // Half a second into the next interval: a keyboard that types three keys.
  std::this_thread::sleep_for(500ms);
  testbed.plug(
      kKeyboard,
      {{key(KEY_A, 1)}, {key(KEY_A, 0)}, {key(KEY_B, 1)}, {key(KEY_B, 2)}, {key(KEY_B, 0)}});
  int64_t typed = 0;
  for (int line = 0; line < 2; ++line) {
    auto counts = nextCounts(tool);
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->second, 0);
    typed += counts->first;
  }
  EXPECT_EQ(typed, 3);
  tool.signal(SIGTERM);
  EXPECT_EQ(tool.errors(), "");
}

TEST(KernelHotplug, AKeyboardUnpluggedWhileRightAltIsHeldReleasesIt) {
  Testbed testbed;
  testbed.plug(kKeyboard);
  Process tool({kSpeakLatch, "right-option"}, env());
  expectLine(tool, R"({"event":"ready"})");
  testbed.plug(kSecondKeyboard, {{key(KEY_RIGHTALT, 1)}});
  expectLine(tool, R"({"event":"down"})");
  testbed.unplug(kSecondKeyboard);
  expectLine(tool, R"({"event":"up"})");
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
  EXPECT_EQ(tool.errors(), "");
}

TEST(KernelHotplug, RightAltHeldOnTwoKeyboardsIsUpOnlyWhenBothReleaseIt) {
  Testbed testbed;
  testbed.plug(kKeyboard);
  testbed.plug(kSecondKeyboard);
  Process tool({kSpeakLatch, "right-option"}, env());
  expectLine(tool, R"({"event":"ready"})");
  testbed.send(kKeyboard, KEY_RIGHTALT, 1);
  expectLine(tool, R"({"event":"down"})");
  testbed.send(kSecondKeyboard, KEY_RIGHTALT, 1);
  // Each device is read in turn: events written a moment apart on two
  // devices can be read in either order, as a person's hands never are.
  std::this_thread::sleep_for(100ms);
  testbed.send(kKeyboard, KEY_RIGHTALT, 0);
  EXPECT_FALSE(tool.readLine(300ms));
  testbed.send(kSecondKeyboard, KEY_RIGHTALT, 0);
  expectLine(tool, R"({"event":"up"})");
  EXPECT_FALSE(tool.readLine(200ms));
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
}

TEST(KernelHotplug, ADeviceReadableLaterGivesInputReady) {
  Testbed testbed;
  testbed.plug(kSwitch);  // readable, but no keyboard or pointer
  Process tool({kFocusTally}, env());
  expectLine(tool, R"({"perm":"input-denied"})");
  auto counts = nextCounts(tool);
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, std::make_pair(int64_t{0}, int64_t{0}));
  testbed.plug(kTouchpad);
  expectLine(tool, R"({"perm":"input-ready"})", 3000ms);
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
  EXPECT_EQ(tool.errors(), "");
}

}  // namespace
}  // namespace kerneltest
