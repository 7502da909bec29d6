// Wires the real desktop and process to speak-latch's logic.
#include <memory>

#include "common/event_line.h"
#include "common/exit.h"
#include "common/main_queue.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "common/stdin_lines.h"
#include "platform/linux/evdev_modifier_keys.h"
#include "platform/linux/evdev_monitoring.h"
#include "platform/linux/session.h"
#include "platform/x11/connection.h"
#include "platform/x11/input_monitoring.h"
#include "platform/x11/raw_keys.h"
#include "speak-latch/latch.h"

namespace {

// The tap, plus the one way X11 has of disabling it: the session's server
// going away.
class SessionTap : public platform::ModifierKeyTap {
 public:
  explicit SessionTap(std::unique_ptr<platform::ModifierKeyTap> tap) : tap_(std::move(tap)) {}
  bool create(platform::TapCallback callback) override {
    callback_ = callback;
    return tap_->create(std::move(callback));
  }
  void disable() {
    if (callback_) callback_({platform::TapEvent::Type::tapDisabled});
  }

 private:
  std::unique_ptr<platform::ModifierKeyTap> tap_;
  platform::TapCallback callback_;
};

// In a Wayland session the X server sees input only while an X window has
// the focus, so both keys and the permission come from the kernel's input
// devices there; an X11 session reads right Option from the X server.
class DesktopPlatform : public latch::Platform {
 public:
  DesktopPlatform(common::MainQueue& queue, bool kernelInput)
      : queue_(queue), kernelInput_(kernelInput) {}

  platform::InputMonitoring& inputMonitoring() override {
    if (!monitoring_) {
      if (kernelInput_)
        monitoring_ =
            std::make_unique<platform::linux_desktop::EvdevInputMonitoring>(inputDevices_);
      else
        monitoring_ = std::make_unique<platform::x11::X11InputMonitoring>(connection());
    }
    return *monitoring_;
  }

  platform::ModifierKeyTap* eventTap(bool useFn) override {
    namespace linux_desktop = platform::linux_desktop;
    if (!tap_) {
      std::unique_ptr<platform::ModifierKeyTap> tap;
      if (useFn)
        tap = std::make_unique<linux_desktop::EvdevModifierKeyTap>(queue_, fnDevices_);
      else if (kernelInput_)
        tap = std::make_unique<linux_desktop::EvdevModifierKeyTap>(queue_, inputDevices_);
      else
        tap = std::make_unique<platform::x11::X11RawKeyTap>(connection());
      tap_ = std::make_unique<SessionTap>(std::move(tap));
    }
    return tap_.get();
  }

 private:
  platform::x11::Connection* connection() {
    if (!opened_) {
      opened_ = true;
      connection_ = platform::x11::Connection::open();
      if (connection_) connection_->attach(queue_, [this] { lost(); });
    }
    return connection_.get();
  }

  void lost() {
    // Ends the process: "denied" while the tap is being made, else
    // "disabled".
    if (tap_) tap_->disable();
    // Gone before a tap was asked for (during the permission check): an
    // orderly end with nothing to say.
    common::exitNow(0);
  }

  common::MainQueue& queue_;
  bool kernelInput_;
  // Keyboards, mice, touchpads and pointing sticks; and the devices with Fn.
  platform::linux_desktop::InputDeviceWatcher inputDevices_{
      platform::linux_desktop::userInputDevices()};
  platform::linux_desktop::InputDeviceWatcher fnDevices_{
      platform::linux_desktop::devicesWithKey(KEY_FN)};
  bool opened_ = false;
  std::unique_ptr<platform::x11::Connection> connection_;
  std::unique_ptr<platform::InputMonitoring> monitoring_;
  std::unique_ptr<SessionTap> tap_;
};

class ProcessHost : public latch::Host {
 public:
  explicit ProcessHost(common::MainQueue& queue) : queue_(queue) {}
  void emit(const common::Record& record) override { common::emit(record); }
  void exit(int code) override { common::exitNow(code); }
  void startInputReader(std::function<void()> onEnd) override {
    // Lines are read and dropped; only the end of input matters.
    common::startStdinLineReader(
        queue_, [](std::string) {}, std::move(onEnd));
  }
  void runLoop() override { queue_.run(); }

 private:
  common::MainQueue& queue_;
};

}  // namespace

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  common::setUpProcess();
  common::MainQueue queue;
  DesktopPlatform platform(queue, platform::linux_desktop::waylandSession());
  ProcessHost host(queue);
  latch::SpeakLatch latch(platform, host);
  latch.run(std::vector<std::string>(argv + 1, argv + argc));
  common::exitNow(0);
}
