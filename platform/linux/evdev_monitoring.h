#pragma once

#include "platform/input_monitoring.h"
#include "platform/linux/input_devices.h"

namespace platform::linux_desktop {

// The permission of the kernel route: at least one of the watcher's devices
// (keyboards, mice, touchpads, pointing sticks) can be opened: the user is
// in the input group, or a udev rule gives them access. Nothing can prompt
// for that. What it opens stays open for the taps on the same watcher.
class EvdevInputMonitoring : public InputMonitoring {
 public:
  explicit EvdevInputMonitoring(InputDeviceWatcher& devices) : devices_(devices) {}
  bool preflight() override { return devices_.scan(); }
  void request() override {}

 private:
  InputDeviceWatcher& devices_;
};

}  // namespace platform::linux_desktop
