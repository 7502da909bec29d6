// Fakes of the desktop and the process for driving GrabAgent call by call.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "grab-agent/agent.h"

namespace grabtest {

// Thrown where a real host would end the process, so control does not come back to the caller of
// exit(). Unwinding runs destructors on the way to ending(), which turns the exception into its
// code.
struct Exited {
  int code;
};
// The code FakeHost reports for an end by the termination signal.
constexpr int kDiedOfTermination = 128 + 15;
// Thrown by FakeHost::runLoop() so that starting the loop hands control back to the test. What the
// agent set up by then stays in the fakes: queued and delayed work, stored callbacks, open
// requests.
struct LoopRunning {};

class FakeScreens : public platform::Screens {
 public:
  struct Display {
    uint32_t number;
    platform::Rect bounds;  // top-left space
  };
  std::vector<platform::Screen> list;
  std::optional<platform::Screen> main;
  platform::Point mouse;
  // Filled separately from list: a test that wants displayBounds() to answer must add an entry
  // with the same number here. The y axis runs the other way, so a 1080 high screen at y 0 beside
  // a 900 high primary has y 900 - 1080 = -180.
  std::vector<Display> displays;

  std::vector<platform::Screen> screens() override { return list; }
  std::optional<platform::Screen> mainScreen() override { return main; }
  platform::Point pointer() override { return mouse; }
  platform::Rect displayBounds(uint32_t number) override {
    for (auto& d : displays)
      if (d.number == number) return d.bounds;
    // An unknown number gives a default rectangle instead of a failure, which is what tests with
    // an empty displays list get.
    return {};
  }
};

class FakeRecording : public platform::ScreenRecording {
 public:
  // One flag answers both calls; request() does not change it, so asking grants nothing by itself.
  bool granted = true;
  bool preflight() override { return granted; }
  bool request() override { return granted; }
};

class FakeHotKeys : public platform::HotKeys {
 public:
  // Status for registering and probing alike: 0 is success, any other value a refusal. With
  // answerLater set, a registration takes its status from answer() instead.
  int result = 0;
  bool answerLater = false;  // the desktop asks the user first: answer() decides
  bool registered = false;
  int probes = 0;
  // Overwritten by registerHotKey() and probeHotKey() alike, so they show the latest call of
  // either.
  uint32_t keyCode = 0, modifiers = 0;
  std::function<void()> onPress;
  std::function<void(int)> onResult;
  void registerHotKey(uint32_t code, uint32_t mods, std::function<void()> press,
                      std::function<void(int)> done) override {
    keyCode = code, modifiers = mods;
    // Both callbacks are stored before answer() runs, because it may clear onPress and calls
    // onResult. Unless answerLater is set, done therefore runs before registerHotKey() returns.
    onPress = std::move(press);
    onResult = std::move(done);
    if (!answerLater) answer(result);
  }
  // The desktop's answer to the registration.
  void answer(int status) {
    registered = status == 0;
    // A refused registration loses its press handler before the result is reported, so a callback
    // that looks at this fake finds the final state. Calling onPress after that throws
    // std::bad_function_call.
    if (!registered) onPress = nullptr;
    onResult(status);
  }
  int probeHotKey(uint32_t code, uint32_t mods) override {
    keyCode = code, modifiers = mods;
    ++probes;
    return result;
  }
  void unregisterHotKey() override { registered = false; }
};

// Records launches without starting anything. The test plays the program's end by calling onEnd;
// neither terminate function does that or clears running, they just count.
class FakeCaptureTool : public platform::CaptureTool {
 public:
  bool canLaunch = true;
  bool running = false;
  std::vector<std::string> launched;
  std::function<void()> onEnd;
  int terminations = 0, waitedTerminations = 0;
  bool launch(const std::string& path, std::function<void()> end) override {
    // A refused launch leaves no trace: launched lists successful starts, and end is discarded
    // uncalled.
    if (!canLaunch) return false;
    launched.push_back(path);
    running = true;
    onEnd = std::move(end);
    return true;
  }
  void terminate() override { ++terminations; }
  void terminateAndWait() override { ++waitedTerminations; }
};

// The screenshot portal: each screenshot() is an open request that the test
// answers (as main-queue work would) or that the tool closes.
class FakePortal : public platform::ScreenshotPortal {
 public:
  // Shared by the portal's list and the agent's Handle, so a test can still read the flags and
  // deliver a late answer after the agent has let its handle go.
  struct Request {
    std::function<void(platform::PortalAnswer)> onAnswer;
    bool answered = false;
    bool closed = false;  // closed while it was still open
    bool dropped = false;
  };
  bool present = false;
  int probes = 0;
  std::vector<std::shared_ptr<Request>> requests;

  bool available() override {
    ++probes;
    return present;
  }
  std::unique_ptr<platform::PortalRequest> screenshot(
      std::function<void(platform::PortalAnswer)> onAnswer) override {
    auto request = std::make_shared<Request>();
    request->onAnswer = std::move(onAnswer);
    requests.push_back(request);
    return std::make_unique<Handle>(request);
  }
  // Delivers an answer to the latest request the way the real portal does:
  // never once it was closed or dropped.
  void answer(platform::PortalAnswer a) {
    // Needs at least one request, since back() on an empty vector is undefined. The reference
    // stays good even if the callback opens another request: the vector may move its pointers, but
    // not the Request they own.
    auto& r = *requests.back();
    if (r.closed || r.dropped || r.answered) return;
    // Set before the callback, so that a close() made from inside it finds the request answered
    // and does not mark it closed.
    r.answered = true;
    r.onAnswer(std::move(a));
  }
  // Delivers it regardless, as a late signal already on its way would.
  void answerLate(platform::PortalAnswer a) {
    requests.back()->answered = true;
    requests.back()->onAnswer(std::move(a));
  }

 private:
  class Handle : public platform::PortalRequest {
   public:
    explicit Handle(std::shared_ptr<Request> r) : r_(std::move(r)) {}
    // Destroying the handle gives the request up: answer() then delivers nothing, while
    // answerLate() still does.
    ~Handle() override { r_->dropped = true; }
    void close() override {
      if (!r_->answered) r_->closed = true;
    }

   private:
    std::shared_ptr<Request> r_;
  };
};

class FakePanel : public platform::FeedbackPanel {
 public:
  bool canShow = true;
  std::vector<platform::Rect> shown;
  // Stays -1 until show() succeeds; a refused show() changes neither this nor shown.
  double startAlpha = -1;
  struct Fade {
    double alpha;
    std::chrono::milliseconds duration;
  };
  std::vector<Fade> fades;
  std::function<void()> fadeDone;
  int orderedOut = 0;

  bool show(const platform::Rect& frame, double alpha) override {
    if (!canShow) return false;
    shown.push_back(frame);
    startAlpha = alpha;
    return true;
  }
  void fade(double alpha, std::chrono::milliseconds duration, std::function<void()> done) override {
    fades.push_back({alpha, duration});
    // The fade does not finish by itself; the test calls fadeDone when it should be over.
    fadeDone = std::move(done);
  }
  void orderOut() override { ++orderedOut; }
};

class FakeSounds : public platform::SystemSounds {
 public:
  uint32_t next = 7;  // what create answers; 0 is a failure
  std::vector<std::string> created;
  std::vector<uint32_t> played;
  uint32_t create(const std::string& event) override {
    created.push_back(event);
    return next;
  }
  void play(uint32_t sound) override { played.push_back(sound); }
};

class FakeSettings : public platform::DesktopSettings {
 public:
  // A key left out reads as a default SettingValue, the same as an entry that holds one.
  std::map<platform::DesktopSetting, platform::SettingValue> standards, suites;
  platform::SettingValue standard(platform::DesktopSetting key) override {
    auto found = standards.find(key);
    return found == standards.end() ? platform::SettingValue{} : found->second;
  }
  platform::SettingValue suite(platform::DesktopSetting key) override {
    auto found = suites.find(key);
    return found == suites.end() ? platform::SettingValue{} : found->second;
  }
};

class FakePlatform : public grab::Platform {
 public:
  FakeScreens screensFake;
  FakeRecording recording;
  FakeHotKeys keys;
  FakeCaptureTool tool;
  FakePortal portal;
  FakePanel panel;
  FakeSounds sounds;
  FakeSettings settings;
  platform::Screens& screens() override { return screensFake; }
  platform::ScreenRecording& screenRecording() override { return recording; }
  platform::HotKeys& hotKeys() override { return keys; }
  platform::CaptureTool& captureTool() override { return tool; }
  platform::ScreenshotPortal& screenshotPortal() override { return portal; }
  platform::FeedbackPanel& feedbackPanel() override { return panel; }
  platform::SystemSounds& systemSounds() override { return sounds; }
  platform::DesktopSettings& desktopSettings() override { return settings; }
};

class FakeHost : public grab::Host {
 public:
  std::vector<common::Record> lines;
  // Posted work stays here until the test runs it; the same goes for delayed.
  std::deque<std::function<void()>> queued;
  struct Delayed {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  std::vector<Delayed> delayed;
  struct Watchdog {
    std::chrono::milliseconds delay;
    int code;
  };
  std::vector<Watchdog> watchdogs;
  std::function<void()> termination;
  std::function<void(std::string)> onLine;
  std::function<void()> onEnd;

  void emit(const common::Record& record) override { lines.push_back(record); }
  void exit(int code) override { throw Exited{code}; }
  void post(std::function<void()> work) override { queued.push_back(std::move(work)); }
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    delayed.push_back({delay, std::move(work)});
  }
  // The work and its continuation at once, as if the thread were instant.
  void inBackground(std::function<void()> work, std::function<void()> then) override {
    work();
    then();
  }
  void endAfter(std::chrono::milliseconds delay, int code) override {
    watchdogs.push_back({delay, code});
  }
  void onTermination(std::function<void()> handler) override { termination = std::move(handler); }
  void exitOnTermination() override { throw Exited{kDiedOfTermination}; }
  void startCommandReader(std::function<void(std::string)> line, std::function<void()> end) override {
    onLine = std::move(line), onEnd = std::move(end);
  }
  void runLoop() override { throw LoopRunning{}; }

  std::vector<std::string> events() const {
    std::vector<std::string> names;
    // Records without an event key, such as the permission answer {"granted":true}, show up as
    // "?".
    for (auto& l : lines) names.push_back(l.value("event", "?"));
    return names;
  }
};

// Runs f; the exit code if it ended the process, -1 if the loop started.
template <typename F>
int ending(F&& f) {
  // Exceptions of other types pass through to the caller, so an unexpected one is not mistaken for
  // an exit code.
  try {
    f();
  } catch (const Exited& e) {
    return e.code;
  } catch (const LoopRunning&) {
    return -1;
  }
  return -2;  // returned without ending: never expected from the agent
}

}  // namespace grabtest
