// Turns presses and releases of modifier keys, from any number of devices,
// into flags-changed events: the key's virtual key code and the flags of all
// modifiers held on every device together.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/modifier_key.h"

namespace platform::linux_desktop {

enum class Modifier {
  leftControl,
  leftShift,
  rightShift,
  leftCommand,
  rightCommand,
  leftOption,
  rightOption,
  rightControl,
  function,
};

class ModifierFlags {
 public:
  // A press or release of one modifier on one device. Nothing when it
  // changes nothing (a repeated press, a release of a key not held).
  std::optional<TapEvent> change(int device, Modifier modifier, bool down);
  // The device is gone: releases of every modifier it held, in order.
  std::vector<TapEvent> forget(int device);
  uint64_t flags() const;

 private:
  std::set<std::pair<int, Modifier>> held_;
};

}  // namespace platform::linux_desktop
