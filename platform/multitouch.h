#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A multitouch pointing device with the two facts the haptics probe weighs.
struct MultitouchDevice {
  // Whether the device says it is a force (haptic) touchpad; nothing when it
  // does not tell.
  std::optional<bool> forceSupported;
  // Its product name; nothing when it has none.
  std::optional<std::string> product;
};

class MultitouchDevices {
 public:
  virtual ~MultitouchDevices() = default;
  // Every device present now, or nothing when the system cannot be asked.
  virtual std::optional<std::vector<MultitouchDevice>> list() = 0;
};

}  // namespace platform
