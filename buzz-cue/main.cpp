// buzz-cue: availability lines every second, haptic requests on standard
// input, until standard input ends.
#include <unistd.h>

#include "buzz-cue/buzz_cue.h"
#include "buzz-cue/request_reader.h"
#include "common/event_line.h"
#include "common/exit.h"
#include "common/main_queue.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "platform/linux/session_settings.h"
#include "platform/linux/touchpad_haptics.h"
#include "platform/linux/touchpads.h"

int main() {
  common::openClosedStandardDescriptors();
  common::setUpProcess();
  // The X server that is there at each line, if any: one may start after
  // the tool or be replaced. Without one the settings come from GSettings.
  platform::linux_desktop::SessionSettings settings(
      platform::linux_desktop::SessionSettings::FollowDisplay{});
  platform::linux_desktop::UdevTouchpads touchpads;
  platform::linux_desktop::TouchpadHaptics haptics;
  common::MainQueue queue;
  buzz::BuzzCue cue(settings, touchpads, haptics, queue, common::emitBytes, common::exitNow);
  // Started first, so that the end of input ends the tool even while the
  // first line waits for room in a full standard output.
  buzz::RequestReader reader(
      queue, [&](const buzz::HapticRequest& request) { cue.play(request); },
      [&] { cue.inputEnded(); });
  reader.start(STDIN_FILENO);
  cue.start();
  queue.run();
  common::exitNow(0);
}
