// Haptic patterns played as force-feedback effects on the kernel's haptic
// touchpads.
#pragma once

#include <array>
#include <map>
#include <string>

#include "platform/haptics.h"

namespace platform::linux_desktop {

class TouchpadHaptics : public platform::HapticPerformer {
 public:
  TouchpadHaptics() = default;
  ~TouchpadHaptics() override;
  TouchpadHaptics(const TouchpadHaptics&) = delete;
  TouchpadHaptics& operator=(const TouchpadHaptics&) = delete;

  // Uploads the pattern's effect to every haptic touchpad that accepts
  // effects from the host and that the user may write, and plays it once.
  // Without such a device nothing happens.
  void perform(platform::HapticPattern pattern) override;

 private:
  // A device stays open while it is present: closing it would erase the
  // effect, and with it stop a tap still playing. Each pattern keeps its
  // effect slot, uploaded afresh for every tap.
  struct Device {
    int fd = -1;
    std::array<int, 3> effects{-1, -1, -1};
  };
  bool play(const std::string& devnode, Device& device, platform::HapticPattern pattern);
  std::map<std::string, Device> devices_;
};

}  // namespace platform::linux_desktop
