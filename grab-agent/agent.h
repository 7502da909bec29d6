// grab-agent's process-wide state and the services it runs on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/event_line.h"
#include "grab-agent/picker.h"
#include "grab-agent/shortcut.h"
#include "platform/capture_tool.h"
#include "platform/desktop_settings.h"
#include "platform/feedback_panel.h"
#include "platform/hot_key.h"
#include "platform/portal.h"
#include "platform/screen_recording.h"
#include "platform/screens.h"
#include "platform/system_sound.h"

namespace grab {

// Desktop services, created on first use so that one-shot modes that do not
// need the desktop never connect to it.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual platform::Screens& screens() = 0;
  virtual platform::ScreenRecording& screenRecording() = 0;
  virtual platform::HotKeys& hotKeys() = 0;
  virtual platform::CaptureTool& captureTool() = 0;
  virtual platform::ScreenshotPortal& screenshotPortal() = 0;
  virtual platform::FeedbackPanel& feedbackPanel() = 0;
  virtual platform::SystemSounds& systemSounds() = 0;
  virtual platform::DesktopSettings& desktopSettings() = 0;
  // Whether the system offers a content-sharing picker for captures without
  // the screen-recording permission: the desktop portal's interactive
  // screenshot.
  bool contentSharingPicker() { return screenshotPortal().available(); }
};

// The process around the logic: output, exit, signals, standard input and
// the main queue.
class Host {
 public:
  virtual ~Host() = default;
  virtual void emit(const common::Record& record) = 0;
  // Ends the process; a test host records the code and unwinds.
  virtual void exit(int code) = 0;
  virtual void post(std::function<void()> work) = 0;
  // Runs work on the main queue once the delay has passed.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  // Ends the process with the code once the delay has passed, also while the
  // main thread is stuck (in a call to a server that never answers).
  virtual void endAfter(std::chrono::milliseconds delay, int code) = 0;
  // Runs work on a thread of its own, then its continuation as main-queue
  // work.
  virtual void inBackground(std::function<void()> work, std::function<void()> then) = 0;
  // Delivers the termination signals (SIGTERM, and SIGINT and SIGHUP unless
  // the process was started with them ignored) as main-queue work from now on.
  virtual void onTermination(std::function<void()> handler) = 0;
  // Ends the process as the termination signal that came would have.
  virtual void exitOnTermination() = 0;
  // Starts the background line reader of standard input.
  virtual void startCommandReader(std::function<void(std::string)> onLine,
                                  std::function<void()> onEnd) = 0;
  // Runs the main queue; returns only if it ever stops.
  virtual void runLoop() = 0;
};

class GrabAgent {
 public:
  GrabAgent(Platform& platform, Host& host);

  // Start-up and mode dispatch for the arguments without the program path.
  void run(std::vector<std::string> arguments);
  // Whether the arguments name one of the modes at all (a watch's shortcut
  // is checked later), so that a wrong vector is refused before any
  // service is set up.
  static bool namesMode(const std::vector<std::string>& args);

  // The watch: set-up after a valid three-argument vector.
  void watch(const std::string& mode, const std::string& folderArgument, Accelerator shortcut);
  // The desktop's answer to the registration: "ready", or "refused" and 3.
  void registered(int result);
  void press();
  void command(const std::string& line);
  void endOfInput();
  void terminated();
  // folder joined with a fresh "Screenshot-" + UUID + ".png".
  std::string capturePath() const;

  // The capture feedback: sound and flash, then the end of the process.
  void captureFeedback(const common::Record& request);

  // Captures.
  void capture(const std::string& path);
  void judge(const std::string& path);
  void outcome(const common::Record& record);

  // Process-wide state.
  uint32_t shutter = 0;
  bool captureBusy = false;
  bool oneShot = false;
  std::unique_ptr<ScreenshotPicker> modernPicker;
  KeyTable keys;
  bool hotKey = false;  // the shortcut is registered
  bool picker = false;  // the system capture tool is running
  bool suspended = false;
  std::string folder;
  int32_t status = 0;
  std::vector<std::string> args;

 private:
  // What stood at a capture path before the capture program started. A file
  // that is still the same one afterwards was not written by the program,
  // so the capture ended without a file.
  struct FileStamp {
    bool exists = false, regular = false;
    uint64_t device = 0, inode = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
  };
  static FileStamp stamp(const std::string& path);
  FileStamp before_;
  bool ready_ = false;              // presses and commands are served
  std::vector<std::string> early_;  // commands read before "ready"

  Platform& platform_;
  Host& host_;
};

}  // namespace grab
