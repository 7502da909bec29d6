// Fakes of the desktop and the process for driving GrabAgent call by call.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "grab-agent/agent.h"

namespace grabtest {

struct Exited {
  int code;
};
// The code FakeHost reports for an end by the termination signal.
constexpr int kDiedOfTermination = 128 + 15;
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
  std::vector<Display> displays;

  std::vector<platform::Screen> screens() override { return list; }
  std::optional<platform::Screen> mainScreen() override { return main; }
  platform::Point pointer() override { return mouse; }
  platform::Rect displayBounds(uint32_t number) override {
    for (auto& d : displays)
      if (d.number == number) return d.bounds;
    return {};
  }
};

class FakeRecording : public platform::ScreenRecording {
 public:
  bool granted = true;
  bool preflight() override { return granted; }
  bool request() override { return granted; }
};

class FakeHotKeys : public platform::HotKeys {
 public:
  int result = 0;
  bool registered = false;
  uint32_t keyCode = 0, modifiers = 0;
  std::function<void()> onPress;
  int registerHotKey(uint32_t code, uint32_t mods, std::function<void()> press) override {
    keyCode = code, modifiers = mods;
    if (result == 0) registered = true, onPress = std::move(press);
    return result;
  }
  void unregisterHotKey() override { registered = false; }
};

class FakeCaptureTool : public platform::CaptureTool {
 public:
  bool canLaunch = true;
  bool running = false;
  std::vector<std::string> launched;
  std::function<void()> onEnd;
  int terminations = 0, waitedTerminations = 0;
  bool launch(const std::string& path, std::function<void()> end) override {
    if (!canLaunch) return false;
    launched.push_back(path);
    running = true;
    onEnd = std::move(end);
    return true;
  }
  void terminate() override { ++terminations; }
  void terminateAndWait() override { ++waitedTerminations; }
};

class FakePlatform : public grab::Platform {
 public:
  FakeScreens screensFake;
  FakeRecording recording;
  FakeHotKeys keys;
  FakeCaptureTool tool;
  platform::Screens& screens() override { return screensFake; }
  platform::ScreenRecording& screenRecording() override { return recording; }
  platform::HotKeys& hotKeys() override { return keys; }
  platform::CaptureTool& captureTool() override { return tool; }
};

class FakeHost : public grab::Host {
 public:
  std::vector<common::Record> lines;
  std::deque<std::function<void()>> queued;
  std::function<void()> termination;
  std::function<void(std::string)> onLine;
  std::function<void()> onEnd;

  void emit(const common::Record& record) override { lines.push_back(record); }
  void exit(int code) override { throw Exited{code}; }
  void post(std::function<void()> work) override { queued.push_back(std::move(work)); }
  void onTermination(std::function<void()> handler) override { termination = std::move(handler); }
  void exitOnTermination() override { throw Exited{kDiedOfTermination}; }
  void startCommandReader(std::function<void(std::string)> line, std::function<void()> end) override {
    onLine = std::move(line), onEnd = std::move(end);
  }
  void runLoop() override { throw LoopRunning{}; }

  std::vector<std::string> events() const {
    std::vector<std::string> names;
    for (auto& l : lines) names.push_back(l.value("event", "?"));
    return names;
  }
};

// Runs f; the exit code if it ended the process, -1 if the loop started.
template <typename F>
int ending(F&& f) {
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
