#pragma once

#include <map>
#include <string>

#include "common/main_queue.h"
#include "platform/linux/modifier_flags.h"
#include "platform/modifier_key.h"

struct libevdev;
struct udev;
struct udev_monitor;

namespace platform::linux_desktop {

// The Fn key from the kernel's input devices: every event device that
// reports KEY_FN and that this user may open, read without grabbing it.
// Keyboards plugged in later are added as they appear. The tap cannot be
// made when no such device can be read at the start.
class EvdevFunctionKeyTap : public ModifierKeyTap {
 public:
  explicit EvdevFunctionKeyTap(common::MainQueue& queue) : queue_(queue) {}
  ~EvdevFunctionKeyTap() override;
  bool create(TapCallback callback) override;

 private:
  struct Device {
    int fd = -1;
    libevdev* evdev = nullptr;
  };
  bool add(const std::string& node);
  void remove(int fd);
  void readable();
  void readDevice(int fd);
  void readMonitor();
  void key(int device, unsigned code, int value);

  common::MainQueue& queue_;
  int epoll_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::map<int, Device> devices_;     // by descriptor
  std::map<std::string, int> nodes_;  // open device nodes
  ModifierFlags flags_;
  TapCallback callback_;
};

}  // namespace platform::linux_desktop
