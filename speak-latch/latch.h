// speak-latch's process-wide state and the services it runs on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/event_line.h"
#include "platform/input_monitoring.h"
#include "platform/modifier_key.h"

namespace latch {

// The watched keys: the argument that names each, its key code and the flag
// bit that tells whether it is down.
struct WatchedKey {
  const char* argument;
  uint32_t keyCode;
  uint64_t flagBit;
};
inline constexpr WatchedKey kFunctionKey{"fn", platform::kKeyFunction, platform::kFlagFunction};
// The device-dependent bit: left Option does not set it.
inline constexpr WatchedKey kRightOptionKey{"right-option", platform::kKeyRightOption,
                                            platform::kFlagRightOption};

// Desktop services, made on first use so that a refused command line never
// connects to anything.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual platform::InputMonitoring& inputMonitoring() = 0;
  // The tap that sees the given key; nothing when none can be made.
  virtual platform::ModifierKeyTap* eventTap(bool useFn) = 0;
};

// The process around the logic: output, exit, standard input and the main
// queue.
class Host {
 public:
  virtual ~Host() = default;
  virtual void emit(const common::Record& record) = 0;
  // Ends the process; a test host records the code and unwinds.
  virtual void exit(int code) = 0;
  // Starts the background reader of standard input; onEnd runs on the
  // main queue once the input has ended.
  virtual void startInputReader(std::function<void()> onEnd) = 0;
  // Runs the main queue; returns only if it ever stops.
  virtual void runLoop() = 0;
};

class SpeakLatch {
 public:
  SpeakLatch(Platform& platform, Host& host) : platform_(platform), host_(host) {}

  // Start-up and mode dispatch for the arguments without the program path.
  void run(std::vector<std::string> arguments);
  // Every event of the tap.
  void tapEvent(const platform::TapEvent& event);
  void endOfInput();

  std::vector<std::string> args;
  bool useFn = false;
  bool held = false;
  platform::TapCallback callback;
  platform::ModifierKeyTap* source = nullptr;

 private:
  void watch();
  const WatchedKey& watched() const { return useFn ? kFunctionKey : kRightOptionKey; }
  void event(const char* name) { host_.emit({{"event", name}}); }

  Platform& platform_;
  Host& host_;
};

}  // namespace latch
