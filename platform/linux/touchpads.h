// The kernel's touchpads as udev lists them (ID_INPUT_TOUCHPAD), with what
// each tells about haptics.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/multitouch.h"

namespace platform::linux_desktop {

struct Touchpad {
  std::optional<bool> haptic;       // nothing: the device tells nothing
  std::optional<std::string> name;  // the kernel's device name
  std::string devnode;              // /dev/input/eventN
  bool hostPlayable = false;        // accepts FF_HAPTIC effects from the host
};

// Whether bit is set in a sysfs bitmap attribute ("capabilities/ff",
// "properties"): hexadecimal words of the kernel's long size separated by
// spaces, most significant first. Anything else reads as unset.
bool bitmapHas(std::string_view words, unsigned bit);

// What a touchpad tells from its input properties and force-feedback
// capabilities: a haptic touchpad sets INPUT_PROP_HAPTIC_TOUCHPAD; one that
// accepts FF_HAPTIC effects without that property says it is not one;
// neither is no word either way.
Touchpad describeTouchpad(std::string_view properties, std::string_view forceFeedback);

// Every touchpad's event device now; nothing when udev cannot be asked.
std::optional<std::vector<Touchpad>> scanTouchpads();

class UdevTouchpads : public platform::MultitouchDevices {
 public:
  std::optional<std::vector<platform::MultitouchDevice>> list() override;
};

}  // namespace platform::linux_desktop
