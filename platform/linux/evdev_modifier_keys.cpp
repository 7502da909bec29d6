#include "platform/linux/evdev_modifier_keys.h"

#include <optional>

namespace platform::linux_desktop {
namespace {

std::optional<Modifier> modifierOf(unsigned code) {
  switch (code) {
    case KEY_FN:
      return Modifier::function;
    case KEY_LEFTCTRL:
      return Modifier::leftControl;
    case KEY_RIGHTCTRL:
      return Modifier::rightControl;
    case KEY_LEFTSHIFT:
      return Modifier::leftShift;
    case KEY_RIGHTSHIFT:
      return Modifier::rightShift;
    case KEY_LEFTALT:
      return Modifier::leftOption;
    case KEY_RIGHTALT:
      return Modifier::rightOption;
    case KEY_LEFTMETA:
      return Modifier::leftCommand;
    case KEY_RIGHTMETA:
      return Modifier::rightCommand;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool EvdevModifierKeyTap::create(TapCallback callback) {
  if (created_) return false;
  created_ = true;
  callback_ = std::move(callback);
  InputDeviceWatcher::Handler handler;
  handler.event = [this](int device, const input_event& event, bool) {
    if (event.type == EV_KEY) key(device, event.code, event.value);
  };
  handler.removed = [this](int device) { removed(device); };
  devices_.setHandler(std::move(handler));
  if (!devices_.scan()) return false;
  devices_.attach(queue_);
  return true;
}

void EvdevModifierKeyTap::key(int device, unsigned code, int value) {
  auto modifier = modifierOf(code);
  if (!modifier) return;
  // 2 is the keyboard's auto-repeat of a key that is still down.
  if (auto change = flags_.change(device, *modifier, value != 0))
    if (callback_) callback_(*change);
}

void EvdevModifierKeyTap::removed(int device) {
  // A key held on a keyboard that went away is up now.
  for (auto& release : flags_.forget(device))
    if (callback_) callback_(release);
}

}  // namespace platform::linux_desktop
