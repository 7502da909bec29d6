#pragma once

#include "common/main_queue.h"
#include "platform/linux/input_devices.h"
#include "platform/linux/modifier_flags.h"
#include "platform/modifier_key.h"

namespace platform::linux_desktop {

// The modifier keys of the kernel's input devices that pass the filter (for
// Fn: those that report KEY_FN; for right Option: every keyboard), read
// without grabbing them, their states joined across devices. Devices plugged
// in later are added; one unplugged while a key is held releases it. The tap
// cannot be made when no such device can be read at the start.
class EvdevModifierKeyTap : public ModifierKeyTap {
 public:
  EvdevModifierKeyTap(common::MainQueue& queue, InputDeviceWatcher& devices)
      : queue_(queue), devices_(devices) {}
  bool create(TapCallback callback) override;

 private:
  void key(int device, unsigned code, int value);
  void removed(int device);

  common::MainQueue& queue_;
  InputDeviceWatcher& devices_;
  ModifierFlags flags_;
  TapCallback callback_;
  bool created_ = false;
};

}  // namespace platform::linux_desktop
