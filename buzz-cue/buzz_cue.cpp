#include "buzz-cue/buzz_cue.h"

#include "buzz-cue/report.h"
#include "buzz-cue/requests.h"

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
  timer = queue_.every(kReportInterval, [this] { report(); });
}

void BuzzCue::report() { write_(availability(settings_, devices_)); }

void BuzzCue::request(const std::string& line) {
  auto parsed = parseRequest(line);
  if (!parsed) return;
  performer_.perform(parsed->pattern);
  // The second tap is always the generic pattern.
  if (parsed->twice)
    queue_.after(kSecondTapDelay, [this] { performer_.perform(platform::HapticPattern::generic); });
}

void BuzzCue::inputEnded() { exit_(0); }

}  // namespace buzz
