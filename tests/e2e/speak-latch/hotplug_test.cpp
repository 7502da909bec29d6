// Keyboards that come and go while the Fn watch runs. umockdev's library
// plays the udev side (new devices and their add and remove notices), so this
// binary runs under umockdev-wrapper and the tool inherits the emulation.
#include <umockdev.h>

#include "tests/e2e/speak-latch/latch_fixture.h"

namespace latchtest {
namespace {

class Testbed {
 public:
  Testbed() : testbed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(testbed_); }

  // A keyboard from its description file, with its ioctl answers and, if
  // given, the events it sends once opened.
  void add(const std::string& description, const std::string& node, const std::string& ioctls,
           const std::string& events = "") {
    GError* error = nullptr;
    ASSERT_TRUE(
        umockdev_testbed_add_from_file(testbed_, (kDevices + "/" + description).c_str(), &error))
        << error->message;
    ASSERT_TRUE(umockdev_testbed_load_ioctl(testbed_, node.c_str(),
                                            (kDevices + "/" + ioctls).c_str(), &error))
        << error->message;
    if (!events.empty()) {
      ASSERT_TRUE(umockdev_testbed_load_evemu_events(testbed_, node.c_str(),
                                                     (kDevices + "/" + events).c_str(), &error))
          << error->message;
    }
  }
  void uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
  }
  void remove(const std::string& syspath) {
    uevent(syspath, "remove");
    umockdev_testbed_remove_device(testbed_, syspath.c_str());
  }

 private:
  UMockdevTestbed* testbed_;
};

const std::string kSecond = "/sys/devices/virtual/input/input12/event12";

TEST(FunctionKeyHotplug, AKeyboardPluggedInLaterIsWatchedAndUnpluggingItReleasesFn) {
  // The X server first: it must not see the emulated devices.
  XServer server;
  Testbed testbed;
  testbed.add("fn-keyboard.umockdev", "/dev/input/event9", "fn-keyboard.ioctl");
  Process tool({kTool, "fn"}, server.env());
  expectLine(tool, kReady);

  // Holds Fn down as soon as it is opened.
  testbed.add("second-fn-keyboard.umockdev", "/dev/input/event12", "fn-keyboard.ioctl",
              "fn-hold.events");
  testbed.uevent(kSecond, "add");
  expectLine(tool, kDown);

  testbed.remove(kSecond);
  expectLine(tool, kUp);
  expectQuietEndOnClosedInput(tool);
}

}  // namespace
}  // namespace latchtest
