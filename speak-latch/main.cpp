// Wires the real desktop and process to speak-latch's logic.
#include <memory>

#include "common/event_line.h"
#include "common/exit.h"
#include "common/main_queue.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "common/stdin_lines.h"
#include "platform/linux/fn_key.h"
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

class DesktopPlatform : public latch::Platform {
 public:
  explicit DesktopPlatform(common::MainQueue& queue) : queue_(queue) {}

  platform::InputMonitoring& inputMonitoring() override {
    if (!monitoring_)
      monitoring_ = std::make_unique<platform::x11::X11InputMonitoring>(connection());
    return *monitoring_;
  }

  platform::ModifierKeyTap* eventTap(bool useFn) override {
    if (!tap_) {
      std::unique_ptr<platform::ModifierKeyTap> tap;
      if (useFn)
        tap = std::make_unique<platform::linux_desktop::EvdevFunctionKeyTap>(queue_);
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
  bool opened_ = false;
  std::unique_ptr<platform::x11::Connection> connection_;
  std::unique_ptr<platform::x11::X11InputMonitoring> monitoring_;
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
  DesktopPlatform platform(queue);
  ProcessHost host(queue);
  latch::SpeakLatch latch(platform, host);
  latch.run(std::vector<std::string>(argv + 1, argv + argc));
  common::exitNow(0);
}
