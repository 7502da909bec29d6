// The kernel's input devices that this user may read: found through libudev,
// read with libevdev (never grabbed), followed as they are plugged in and
// out. One watcher serves every route that reads them.
#pragma once

#include <linux/input.h>

#include <functional>
#include <map>
#include <string>

#include "common/main_queue.h"

struct libevdev;
struct udev;
struct udev_device;
struct udev_monitor;

namespace platform::linux_desktop {

// Which devices are read: a test of udev's description before the device is
// opened, and one of the opened device's capabilities.
struct DeviceFilter {
  std::function<bool(udev_device*)> listed;
  std::function<bool(libevdev*)> reads;
};

// Keyboards, mice, touchpads and pointing sticks, as udev classes them.
DeviceFilter userInputDevices();
// Any event device that reports the given key.
DeviceFilter devicesWithKey(unsigned code);

class InputDeviceWatcher {
 public:
  struct Handler {
    // A device was opened; its capabilities and current state are in evdev.
    std::function<void(int device, libevdev* evdev)> added;
    // One event. syncing: the event restores state after the kernel dropped
    // events; it tells what is held now, not that anything happened.
    std::function<void(int device, const input_event& event, bool syncing)> event;
    // The device is gone (unplugged, or no longer readable).
    std::function<void(int device)> removed;
  };

  explicit InputDeviceWatcher(DeviceFilter filter) : filter_(std::move(filter)) {}
  ~InputDeviceWatcher();
  InputDeviceWatcher(const InputDeviceWatcher&) = delete;
  InputDeviceWatcher& operator=(const InputDeviceWatcher&) = delete;

  // Opens every matching device not open yet; the first scan also starts
  // listening for devices plugged in later. Whether at least one device is
  // open: the permission check and the taps share the devices, so each is
  // opened once.
  bool scan();
  // Who hears of devices and events; told at once of the devices already
  // open.
  void setHandler(Handler handler);
  // From now on devices are read, and hot-plug followed, on the queue. Call
  // once.
  void attach(common::MainQueue& queue);
  // Reads every event that waits now, on every device.
  void drain();
  size_t deviceCount() const { return devices_.size(); }

 private:
  bool setUp();
  bool add(udev_device* device);
  void remove(int fd);
  void readable();
  void readDevice(int fd);
  void readMonitor();

  DeviceFilter filter_;
  Handler handler_;
  int epoll_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  bool attached_ = false;
  std::map<int, libevdev*> devices_;  // by descriptor
  std::map<std::string, int> nodes_;  // open device nodes
};

}  // namespace platform::linux_desktop
