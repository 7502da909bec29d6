/*
 * Keeps the set of (device, modifier) pairs that are down and derives the rest from it. change()
 * edits the set and reports an event only if that altered it, with flags() computed afterwards.
 * forget() sends a lost device's keys through change() as releases.
 */
#include "platform/linux/modifier_flags.h"

namespace platform::linux_desktop {
namespace {

struct KeyInfo {
  uint32_t keyCode;
  uint64_t deviceBit;
  uint64_t generalBit;
};

KeyInfo info(Modifier modifier) {
  switch (modifier) {
    case Modifier::leftControl:
      return {kKeyControl, kFlagLeftControl, kFlagControl};
    case Modifier::leftShift:
      return {kKeyShift, kFlagLeftShift, kFlagShift};
    case Modifier::rightShift:
      return {kKeyRightShift, kFlagRightShift, kFlagShift};
    case Modifier::leftCommand:
      return {kKeyCommand, kFlagLeftCommand, kFlagCommand};
    case Modifier::rightCommand:
      return {kKeyRightCommand, kFlagRightCommand, kFlagCommand};
    case Modifier::leftOption:
      return {kKeyOption, kFlagLeftOption, kFlagOption};
    case Modifier::rightOption:
      return {kKeyRightOption, kFlagRightOption, kFlagOption};
    case Modifier::rightControl:
      return {kKeyRightControl, kFlagRightControl, kFlagControl};
    case Modifier::function:
      break;
  }
  // Fn has no left and right variants, so its device bit is 0 and only the general bit shows.
  return {kKeyFunction, 0, kFlagFunction};
}

}  // namespace

std::optional<TapEvent> ModifierFlags::change(int device, Modifier modifier, bool down) {
  auto key = std::make_pair(device, modifier);
  // With left Shift down on devices 5 and 7, a release on 5 still yields an event, but its flags
  // keep Shift because of 7.
  bool changed = down ? held_.insert(key).second : held_.erase(key) > 0;
  if (!changed) return std::nullopt;
  return TapEvent{TapEvent::Type::flagsChanged, info(modifier).keyCode, flags()};
}

std::vector<TapEvent> ModifierFlags::forget(int device) {
  // Collected first, because change() erases from held_ and would invalidate the loop over it.
  std::vector<Modifier> released;
  for (auto& [heldDevice, modifier] : held_) {
    if (heldDevice == device) released.push_back(modifier);
  }
  std::vector<TapEvent> events;
  for (Modifier modifier : released) {
    if (auto event = change(device, modifier, false)) events.push_back(*event);
  }
  return events;
}

uint64_t ModifierFlags::flags() const {
  uint64_t flags = 0;
  for (auto& [device, modifier] : held_) {
    KeyInfo key = info(modifier);
    flags |= key.deviceBit | key.generalBit;
  }
  return flags;
}

}  // namespace platform::linux_desktop
