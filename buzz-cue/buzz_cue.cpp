#include "buzz-cue/buzz_cue.h"

#include <thread>

#include "buzz-cue/report.h"
#include "buzz-cue/request_reader.h"

namespace buzz {

BuzzCue::BuzzCue(platform::DesktopSettings& settings, platform::MultitouchDevices& devices,
                 platform::HapticPerformer& performer, common::MainQueue& queue, Writer write,
                 common::ExitFunction exit)
    : settings_(settings),
      devices_(devices),
      performer_(performer),
      queue_(queue),
      write_(std::move(write)),
      exit_(std::move(exit)) {}

void BuzzCue::start() {
  report();
  firstLineWritten_.store(true, std::memory_order_release);
  timer = queue_.every(kReportInterval, [this] { report(); });
}

void BuzzCue::report() { write_(availability(settings_, devices_)); }

void BuzzCue::request(const std::string& line) {
  if (auto parsed = parseRequest(line)) play(*parsed);
}

void BuzzCue::play(const HapticRequest& request) {
  performer_.perform(request.pattern);
  // The second tap is always the generic pattern.
  if (!request.twice || secondTaps_ >= kRequestBacklog) return;
  ++secondTaps_;
  queue_.after(kSecondTapDelay, [this] {
    --secondTaps_;
    performer_.perform(platform::HapticPattern::generic);
  });
}

void BuzzCue::inputEnded() {
  // A standard output that is full at start blocks the first line; the end
  // of input still ends the tool.
  for (int waited = 0; waited < 250 && !firstLineWritten_.load(std::memory_order_acquire);
       ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  exit_(0);
}

}  // namespace buzz
