// Start-up, the permission modes and the watch.
#include "speak-latch/latch.h"

namespace latch {

void SpeakLatch::run(std::vector<std::string> arguments) {
  args = std::move(arguments);
  useFn = false;
  held = false;
  callback = nullptr;
  source = nullptr;

  if (args.size() != 1) {
    host_.exit(2);
    return;
  }
  const std::string& mode = args[0];
  if (mode == "--permission") {
    host_.emit({{"granted", platform_.inputMonitoring().preflight()}});
    host_.exit(0);
    return;
  }
  if (mode == "--request") {
    auto& monitoring = platform_.inputMonitoring();
    if (!monitoring.preflight()) monitoring.request();
    host_.exit(0);
    return;
  }
  if (mode != kFunctionKey.argument && mode != kRightOptionKey.argument) {
    host_.exit(2);
    return;
  }
  useFn = mode == kFunctionKey.argument;
  watch();
}

void SpeakLatch::watch() {
  if (!platform_.inputMonitoring().preflight()) {
    event("denied");
    host_.exit(0);
    return;
  }
  held = false;
  callback = [this](const platform::TapEvent& event) { tapEvent(event); };
  platform::ModifierKeyTap* tap = platform_.eventTap(useFn);
  if (!tap || !tap->create(callback)) {
    event("denied");
    host_.exit(0);
    return;
  }
  source = tap;
  event("ready");
  // Only after "ready": the end of input can never come before it.
  host_.startInputReader([this] { endOfInput(); });
  host_.runLoop();
  host_.exit(0);
}

void SpeakLatch::tapEvent(const platform::TapEvent& tapped) {
  if (tapped.type == platform::TapEvent::Type::tapDisabled && !source) {
    // Disabled while it was being made: it could not be made.
    event("denied");
    host_.exit(0);
    return;
  }
  if (tapped.type == platform::TapEvent::Type::tapDisabled) {
    // Every "down" the host saw gets its "up" before the end.
    if (held) {
      held = false;
      event("up");
    }
    event("disabled");
    host_.exit(0);
    return;
  }
  const WatchedKey& key = watched();
  if (tapped.keyCode != key.keyCode) return;
  bool down = (tapped.flags & key.flagBit) != 0;
  if (down == held) return;
  held = down;
  event(down ? "down" : "up");
}

void SpeakLatch::endOfInput() { host_.exit(0); }

}  // namespace latch
