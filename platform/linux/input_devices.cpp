#include "platform/linux/input_devices.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::linux_desktop {
namespace {

bool isEventNode(const char* node) {
  return node && std::strncmp(node, "/dev/input/event", 16) == 0;
}

bool propertySet(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value && std::strcmp(value, "1") == 0;
}

// The descriptor that stands for the udev monitor in the epoll set.
constexpr uint64_t kMonitorTag = ~uint64_t{0};

// Opens a device node for reading; the device and its descriptor, or
// nothing when this user may not read it or it is no evdev device.
libevdev* openDevice(const char* node, int& fd) {
  fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  libevdev* evdev = nullptr;
  if (libevdev_new_from_fd(fd, &evdev) < 0) {
    ::close(fd);
    fd = -1;
    return nullptr;
  }
  return evdev;
}

bool listed(const DeviceFilter& filter, udev_device* device) {
  return isEventNode(udev_device_get_devnode(device)) && (!filter.listed || filter.listed(device));
}

// Every input device udev knows, in turn.
template <typename Visit>
void scanDevices(udev* context, Visit visit) {
  udev_enumerate* scan = udev_enumerate_new(context);
  if (!scan) return;
  udev_enumerate_add_match_subsystem(scan, "input");
  udev_enumerate_scan_devices(scan);
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
    udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
    if (!device) continue;
    bool more = visit(device);
    udev_device_unref(device);
    if (!more) break;
  }
  udev_enumerate_unref(scan);
}

}  // namespace

DeviceFilter userInputDevices() {
  return {[](udev_device* device) {
            return propertySet(device, "ID_INPUT_KEYBOARD") ||
                   propertySet(device, "ID_INPUT_MOUSE") ||
                   propertySet(device, "ID_INPUT_TOUCHPAD") ||
                   propertySet(device, "ID_INPUT_POINTINGSTICK");
          },
          nullptr};
}

DeviceFilter devicesWithKey(unsigned code) {
  return {nullptr,
          [code](libevdev* evdev) { return libevdev_has_event_code(evdev, EV_KEY, code); }};
}

InputDeviceWatcher::~InputDeviceWatcher() {
  for (auto& [fd, evdev] : devices_) {
    libevdev_free(evdev);
    ::close(fd);
  }
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  if (epoll_ >= 0) ::close(epoll_);
}

bool InputDeviceWatcher::setUp() {
  if (epoll_ >= 0) return udev_ != nullptr;
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  udev_ = udev_new();
  if (epoll_ < 0 || !udev_) return false;
  // Listen for new devices before the first scan, so none falls between the
  // two.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ &&
      (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
       udev_monitor_enable_receiving(monitor_) < 0)) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
  if (monitor_) {
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.u64 = kMonitorTag;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, udev_monitor_get_fd(monitor_), &watch);
  }
  return true;
}

bool InputDeviceWatcher::scan() {
  if (!setUp()) return false;
  scanDevices(udev_, [this](udev_device* device) {
    add(device);
    return true;
  });
  return !devices_.empty();
}

void InputDeviceWatcher::setHandler(Handler handler) {
  handler_ = std::move(handler);
  if (handler_.added)
    for (auto& [fd, evdev] : devices_) handler_.added(fd, evdev);
}

void InputDeviceWatcher::attach(common::MainQueue& queue) {
  if (attached_ || epoll_ < 0) return;
  attached_ = true;
  queue.onReadable(epoll_, [this] { readable(); });
}

bool InputDeviceWatcher::add(udev_device* device) {
  if (!listed(filter_, device)) return false;
  const char* node = udev_device_get_devnode(device);
  if (nodes_.count(node)) return false;
  // A device this user may not read is simply not watched.
  int fd;
  libevdev* evdev = openDevice(node, fd);
  if (!evdev) return false;
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.u64 = static_cast<uint64_t>(fd);
  if ((filter_.reads && !filter_.reads(evdev)) ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch) < 0) {
    libevdev_free(evdev);
    ::close(fd);
    return false;
  }
  devices_[fd] = evdev;
  nodes_[node] = fd;
  if (handler_.added) handler_.added(fd, evdev);
  return true;
}

void InputDeviceWatcher::remove(int fd) {
  auto found = devices_.find(fd);
  if (found == devices_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  libevdev_free(found->second);
  devices_.erase(found);
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->second == fd) {
      nodes_.erase(it);
      break;
    }
  }
  // Told before the descriptor is closed, so its number cannot stand for a
  // new device yet.
  if (handler_.removed) handler_.removed(fd);
  ::close(fd);
}

void InputDeviceWatcher::readable() {
  epoll_event ready[16];
  int count = ::epoll_wait(epoll_, ready, 16, 0);
  for (int i = 0; i < count; ++i) {
    if (ready[i].data.u64 == kMonitorTag)
      readMonitor();
    else
      readDevice(static_cast<int>(ready[i].data.u64));
  }
}

void InputDeviceWatcher::drain() {
  std::vector<int> open;
  for (auto& [fd, evdev] : devices_) open.push_back(fd);
  for (int fd : open) readDevice(fd);
}

void InputDeviceWatcher::readDevice(int fd) {
  auto found = devices_.find(fd);
  if (found == devices_.end()) return;
  libevdev* evdev = found->second;
  unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
  for (;;) {
    input_event event;
    int rc = libevdev_next_event(evdev, flag, &event);
    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
      // Events were dropped: the events that follow, read in sync mode,
      // bring the device's state up to date.
      if (flag == LIBEVDEV_READ_FLAG_NORMAL) {
        flag = LIBEVDEV_READ_FLAG_SYNC;
        continue;
      }
    } else if (rc == -EAGAIN) {
      if (flag == LIBEVDEV_READ_FLAG_SYNC) {
        flag = LIBEVDEV_READ_FLAG_NORMAL;
        continue;
      }
      return;
    } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
      remove(fd);  // unplugged, or no longer readable
      return;
    }
    if (handler_.event) handler_.event(fd, event, flag == LIBEVDEV_READ_FLAG_SYNC);
    // The handler may have ended the watch of this device.
    if (!devices_.count(fd)) return;
  }
}

void InputDeviceWatcher::readMonitor() {
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action && isEventNode(node)) {
      if (std::strcmp(action, "add") == 0) {
        add(device);
      } else if (std::strcmp(action, "remove") == 0) {
        // Reads of a removed device fail too, but the notice may come first.
        auto open = nodes_.find(node);
        if (open != nodes_.end()) remove(open->second);
      }
    }
    udev_device_unref(device);
  }
}

}  // namespace platform::linux_desktop
