#pragma once

#include <map>

#include "common/main_queue.h"
#include "platform/input_counts.h"
#include "platform/linux/evdev_activity.h"
#include "platform/linux/input_devices.h"

namespace platform::linux_desktop {

// The activity tap on the kernel's keyboards, mice, touchpads and pointing
// sticks that this user may read. Devices plugged in later are counted too.
// No tap can be made when none can be read at the start.
class EvdevActivityTap : public InputEventTap {
 public:
  EvdevActivityTap(common::MainQueue& queue, InputDeviceWatcher& devices)
      : queue_(queue), devices_(devices) {}
  bool create(uint64_t mask, Callback callback) override;
  void enable() override;
  void catchUp() override { devices_.drain(); }

 private:
  void deliver(uint32_t type, int64_t times);

  common::MainQueue& queue_;
  InputDeviceWatcher& devices_;
  std::map<int, ActivityFrames> frames_;  // by device
  uint64_t mask_ = 0;
  Callback callback_;
  bool created_ = false;
  bool enabled_ = false;
};

}  // namespace platform::linux_desktop
