// buzz-cue's process-wide state: the availability timer and the playing of
// requests, all on the main queue.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "common/event_line.h"
#include "common/exit.h"
#include "common/main_queue.h"
#include "platform/desktop_settings.h"
#include "platform/haptics.h"
#include "buzz-cue/requests.h"
#include "platform/multitouch.h"

namespace buzz {

// The gap before the generic second tap of a "twice" request.
constexpr std::chrono::milliseconds kSecondTapDelay{80};
constexpr std::chrono::seconds kReportInterval{1};

class BuzzCue {
 public:
  using Writer = std::function<void(const common::Record&)>;

  BuzzCue(platform::DesktopSettings& settings, platform::MultitouchDevices& devices,
          platform::HapticPerformer& performer, common::MainQueue& queue, Writer write,
          common::ExitFunction exit);

  // Writes the first availability line and schedules one every second. The
  // request reader starts after this.
  void start();
  void report();

  // One line of standard input; silent whatever it holds.
  void request(const std::string& line);
  void play(const HapticRequest& request);
  // The end of standard input, from any thread: the process ends at once
  // with status 0, leaving queued requests and any pending second tap
  // unplayed. Only the first availability line is waited for, briefly, so
  // that a closed input at start still gives it.
  void inputEnded();

 private:
  platform::DesktopSettings& settings_;
  platform::MultitouchDevices& devices_;
  platform::HapticPerformer& performer_;
  common::MainQueue& queue_;
  Writer write_;
  common::ExitFunction exit_;
  common::MainQueue::Timer timer;
  std::atomic<bool> firstLineWritten_{false};
  size_t secondTaps_ = 0;  // pending, bounded like the requests
};

}  // namespace buzz
