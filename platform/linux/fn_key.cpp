/*
 * Turns key events from evdev keyboards that have an Fn key into modifier events for one callback.
 * create() fills an epoll set with a udev monitor and the matching keyboards, then hands it to the
 * queue, which calls readable() when something waits. From there readMonitor() adds and removes
 * keyboards, while readDevice() pulls events through libevdev and key() passes them to flags_,
 * which decides whether anything changed. devices_ and nodes_ describe the same open keyboards, so
 * add() and remove() change them together.
 */
#include "platform/linux/fn_key.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::linux_desktop {
namespace {

// The Alt keys count as Option and the Meta keys as Command. Other keys give nothing, and key()
// then ignores the event.
std::optional<Modifier> modifierOf(unsigned code) {
  switch (code) {
    case KEY_FN:
      return Modifier::function;
    case KEY_LEFTCTRL:
      return Modifier::leftControl;
    case KEY_RIGHTCTRL:
      return Modifier::rightControl;
    case KEY_LEFTSHIFT:
      return Modifier::leftShift;
    case KEY_RIGHTSHIFT:
      return Modifier::rightShift;
    case KEY_LEFTALT:
      return Modifier::leftOption;
    case KEY_RIGHTALT:
      return Modifier::rightOption;
    case KEY_LEFTMETA:
      return Modifier::leftCommand;
    case KEY_RIGHTMETA:
      return Modifier::rightCommand;
    default:
      return std::nullopt;
  }
}

// udev also lists input devices without a node, hence the null test, and nodes such as
// /dev/input/mouse0, which the 16-character prefix leaves out.
bool isEventNode(const char* node) {
  return node && std::strncmp(node, "/dev/input/event", 16) == 0;
}

// The descriptor that stands for the udev monitor in the epoll set.
constexpr uint64_t kMonitorTag = ~uint64_t{0};

}  // namespace

EvdevFunctionKeyTap::~EvdevFunctionKeyTap() {
  for (auto& [fd, device] : devices_) {
    libevdev_free(device.evdev);
    ::close(fd);
  }
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  if (epoll_ >= 0) ::close(epoll_);
}

bool EvdevFunctionKeyTap::create(TapCallback callback) {
  // Once epoll_ is set, even by a call that failed at a later step, further calls return false.
  if (epoll_ >= 0) return false;
  callback_ = std::move(callback);
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  udev_ = udev_new();
  if (epoll_ < 0 || !udev_) return false;

  // Listen for new devices before the scan, so none falls between the two.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  // Without a monitor the tap still serves the keyboards the scan finds, but not ones plugged in
  // later.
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

  udev_enumerate* scan = udev_enumerate_new(udev_);
  if (scan) {
    udev_enumerate_add_match_subsystem(scan, "input");
    udev_enumerate_scan_devices(scan);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
      udev_device* device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!device) continue;
      const char* node = udev_device_get_devnode(device);
      if (isEventNode(node)) add(node);
      udev_device_unref(device);
    }
    udev_enumerate_unref(scan);
  }
  if (devices_.empty()) return false;
  queue_.onReadable(epoll_, [this] { readable(); });
  return true;
}

bool EvdevFunctionKeyTap::add(const std::string& node) {
  // The monitor and the scan can both report the same keyboard; the second sighting ends here.
  if (nodes_.count(node)) return false;
  // A device this user may not read is simply not watched.
  int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  libevdev* evdev = nullptr;
  if (libevdev_new_from_fd(fd, &evdev) < 0) {
    ::close(fd);
    return false;
  }
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.u64 = static_cast<uint64_t>(fd);
  // Modifiers are read only from devices that have KEY_FN: Shift held on a keyboard without it
  // does not show in the flags.
  if (!libevdev_has_event_code(evdev, EV_KEY, KEY_FN) ||
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch) < 0) {
    libevdev_free(evdev);
    ::close(fd);
    return false;
  }
  devices_[fd] = Device{fd, evdev};
  nodes_[node] = fd;
  return true;
}

// Frees the evdev that readDevice() is reading when called from there, so that loop has to return
// right after the call.
void EvdevFunctionKeyTap::remove(int fd) {
  auto found = devices_.find(fd);
  if (found == devices_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  libevdev_free(found->second.evdev);
  ::close(fd);
  devices_.erase(found);
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->second == fd) {
      nodes_.erase(it);
      break;
    }
  }
  // A key held on a keyboard that went away is up now.
  for (auto& release : flags_.forget(fd))
    if (callback_) callback_(release);
}

void EvdevFunctionKeyTap::readable() {
  epoll_event ready[16];
  // The timeout of 0 keeps this from blocking the queue. The set is level-triggered, so devices
  // beyond the 16 taken here make it readable again. On failure count is -1 and the loop is
  // skipped.
  int count = ::epoll_wait(epoll_, ready, 16, 0);
  for (int i = 0; i < count; ++i) {
    if (ready[i].data.u64 == kMonitorTag)
      readMonitor();
    else
      readDevice(static_cast<int>(ready[i].data.u64));
  }
}

void EvdevFunctionKeyTap::readDevice(int fd) {
  auto found = devices_.find(fd);
  // An earlier entry of the same batch may have removed this keyboard, for instance an unplug
  // notice handled first.
  if (found == devices_.end()) return;
  libevdev* evdev = found->second.evdev;
  unsigned flag = LIBEVDEV_READ_FLAG_NORMAL;
  // After a drop, the first SYNC status only switches the mode. Each later SYNC status carries one
  // repair event, which falls through to key(). Then -EAGAIN ends the repair and normal reading
  // resumes; only -EAGAIN in normal mode means nothing is left.
  for (;;) {
    input_event event;
    int rc = libevdev_next_event(evdev, flag, &event);
    if (rc == LIBEVDEV_READ_STATUS_SYNC) {
      // Events were dropped: the events that follow, read in sync mode,
      // bring the key state up to date.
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
    if (event.type == EV_KEY) key(fd, event.code, event.value);
  }
}

void EvdevFunctionKeyTap::key(int device, unsigned code, int value) {
  auto modifier = modifierOf(code);
  if (!modifier) return;
  // 2 is the keyboard's auto-repeat of a key that is still down.
  if (auto change = flags_.change(device, *modifier, value != 0))
    if (callback_) callback_(*change);
}

void EvdevFunctionKeyTap::readMonitor() {
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action && isEventNode(node)) {
      if (std::strcmp(action, "add") == 0) {
        add(node);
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
