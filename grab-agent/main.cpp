// Wires the real desktop and process to grab-agent's logic.
#include <signal.h>

#include <csignal>
#include <memory>
#include <thread>

#include "common/event_line.h"
#include "common/exit.h"
#include "common/main_queue.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "common/stdin_lines.h"
#include "grab-agent/agent.h"
#include "platform/linux/capture_program.h"
#include "platform/linux/portal_screenshot.h"
#include "platform/linux/portal_shortcuts.h"
#include "platform/linux/session.h"
#include "platform/linux/session_settings.h"
#include "platform/linux/system_sound.h"
#include "platform/x11/desktop.h"
#include "platform/x11/feedback_panel.h"

namespace {

// The capture program ends by itself when its X server goes away, often
// before this process has noticed: the server is confirmed before the end
// is judged, so a lost server is never taken for a cancelled capture.
class ServerCheckedCapture : public platform::linux_desktop::ScrotCapture {
 public:
  ServerCheckedCapture(common::MainQueue& queue, platform::x11::Desktop& desktop)
      : ScrotCapture(queue), desktop_(desktop) {}
  bool launch(const std::string& path, std::function<void()> onEnd) override {
    return ScrotCapture::launch(path, [this, onEnd = std::move(onEnd)] {
      desktop_.confirmServer();
      onEnd();
    });
  }

 private:
  platform::x11::Desktop& desktop_;
};

class DesktopPlatform : public grab::Platform {
 public:
  // lostStatus: the status the process ends with when the X server goes away.
  DesktopPlatform(common::MainQueue& queue, int lostStatus)
      : queue_(queue), desktop_(queue, [lostStatus] { common::exitNow(lostStatus); }) {}
  platform::Screens& screens() override { return desktop_.screens(); }
  platform::ScreenRecording& screenRecording() override { return desktop_.screenRecording(); }
  // In a Wayland session the X server hears keys only while an X window has
  // the focus, so the desktop portal binds the shortcut where it offers to.
  platform::HotKeys& hotKeys() override {
    if (!hotKeys_) {
      if (platform::linux_desktop::waylandSession() && shortcuts_.available())
        hotKeys_ = &shortcuts_;
      else
        hotKeys_ = &desktop_.hotKeys();
    }
    return *hotKeys_;
  }
  platform::CaptureTool& captureTool() override {
    if (!capture_) capture_ = std::make_unique<ServerCheckedCapture>(queue_, desktop_);
    return *capture_;
  }
  platform::ScreenshotPortal& screenshotPortal() override { return portal_; }
  platform::FeedbackPanel& feedbackPanel() override {
    if (!panel_)
      panel_ = std::make_unique<platform::x11::X11FeedbackPanel>(desktop_.connection(), queue_);
    return *panel_;
  }
  platform::SystemSounds& systemSounds() override { return sounds_; }
  platform::DesktopSettings& desktopSettings() override {
    if (!settings_)
      settings_ = std::make_unique<platform::linux_desktop::SessionSettings>(desktop_.connection());
    return *settings_;
  }

 private:
  common::MainQueue& queue_;
  platform::x11::Desktop desktop_;
  std::unique_ptr<ServerCheckedCapture> capture_;
  platform::linux_desktop::PortalScreenshot portal_{queue_};
  platform::linux_desktop::PortalShortcuts shortcuts_{queue_};
  platform::HotKeys* hotKeys_ = nullptr;
  std::unique_ptr<platform::x11::X11FeedbackPanel> panel_;
  platform::linux_desktop::CanberraSounds sounds_;
  std::unique_ptr<platform::linux_desktop::SessionSettings> settings_;
};

class ProcessHost : public grab::Host {
 public:
  explicit ProcessHost(common::MainQueue& queue) : queue_(queue) {}
  void emit(const common::Record& record) override { common::emit(record); }
  void exit(int code) override { common::exitNow(code); }
  void post(std::function<void()> work) override { queue_.post(std::move(work)); }
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    queue_.after(delay, std::move(work));
  }
  void onTermination(std::function<void()> handler) override {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      // An interrupt or hang-up the starting process chose to ignore (nohup)
      // stays ignored.
      struct sigaction current {};
      if (sig != SIGTERM && ::sigaction(sig, nullptr, &current) == 0 &&
          current.sa_handler == SIG_IGN)
        continue;
      queue_.onSignal(sig, [this, sig, shared] {
        received_ = sig;
        (*shared)();
      });
    }
  }
  void inBackground(std::function<void()> work, std::function<void()> then) override {
    std::thread([this, work = std::move(work), then = std::move(then)]() mutable {
      work();
      queue_.post(std::move(then));
    }).detach();
  }
  void endAfter(std::chrono::milliseconds delay, int code) override {
    std::thread([delay, code] {
      std::this_thread::sleep_for(delay);
      common::exitNow(code);
    }).detach();
  }
  // Dies of the signal that came.
  void exitOnTermination() override { common::exitBySignal(received_); }
  void startCommandReader(std::function<void(std::string)> onLine,
                          std::function<void()> onEnd) override {
    common::startStdinLineReader(queue_, std::move(onLine), std::move(onEnd));
  }
  void runLoop() override { queue_.run(); }

 private:
  common::MainQueue& queue_;
  int received_ = SIGTERM;
};

}  // namespace

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  common::setUpProcess();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!grab::GrabAgent::namesMode(args)) common::exitNow(2);
  common::MainQueue queue;
  // The feedback ends with 0 in every case, a lost server included.
  DesktopPlatform platform(queue, args[0] == "--feedback" ? 0 : 1);
  ProcessHost host(queue);
  grab::GrabAgent agent(platform, host);
  agent.run(std::move(args));
  common::exitNow(0);
}
