#include "platform/linux/touchpad_haptics.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/linux/haptic_input.h"
#include "platform/linux/touchpads.h"

namespace platform::linux_desktop {
namespace {

// Press and release are the two halves of a button click; every haptic
// touchpad plays them and the whole click.
std::uint16_t waveform(platform::HapticPattern pattern) {
  switch (pattern) {
    case platform::HapticPattern::generic:
      return kWaveformClick;
    case platform::HapticPattern::alignment:
      return kWaveformRelease;
    case platform::HapticPattern::levelChange:
      return kWaveformPress;
  }
  return kWaveformClick;
}

int openDevice(const std::string& devnode) {
  int fd;
  do fd = ::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool writeEvent(int fd, const input_event& event) {
  ssize_t n;
  do n = ::write(fd, &event, sizeof event);
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof event);
}

}  // namespace

TouchpadHaptics::~TouchpadHaptics() {
  for (auto& [node, device] : devices_) ::close(device.fd);
}

bool TouchpadHaptics::play(const std::string& devnode, Device& device,
                           platform::HapticPattern pattern) {
  if (device.fd < 0) {
    device.fd = openDevice(devnode);
    device.effects.fill(-1);
    if (device.fd < 0) return false;
  }
  int& slot = device.effects[static_cast<int>(pattern)];

  ff_effect effect{};
  effect.type = FF_HAPTIC;
  effect.id = static_cast<std::int16_t>(slot);
  HapticEffect haptic{};
  haptic.hid_usage = waveform(pattern);
  haptic.intensity = 100;
  std::memcpy(&effect.u, &haptic, sizeof haptic);
  if (::ioctl(device.fd, EVIOCSFF, &effect) < 0) return false;
  slot = effect.id;

  input_event event{};
  event.type = EV_FF;
  event.code = static_cast<std::uint16_t>(effect.id);
  event.value = 1;  // play once
  return writeEvent(device.fd, event);
}

void TouchpadHaptics::perform(platform::HapticPattern pattern) {
  auto touchpads = scanTouchpads();
  std::set<std::string> present;
  if (touchpads) {
    for (const auto& touchpad : *touchpads) {
      if (touchpad.haptic != true || !touchpad.hostPlayable || touchpad.devnode.empty()) continue;
      present.insert(touchpad.devnode);
      Device& device = devices_[touchpad.devnode];
      if (play(touchpad.devnode, device, pattern)) continue;
      // The node may now belong to another device, or an effect slot may
      // have been lost: start once more from a fresh open.
      if (device.fd >= 0) ::close(device.fd);
      device.fd = -1;
      if (!play(touchpad.devnode, device, pattern) && device.fd >= 0) {
        ::close(device.fd);
        device.fd = -1;
      }
    }
  }
  // Devices that went away (or stopped being haptic) are let go.
  for (auto it = devices_.begin(); it != devices_.end();) {
    if (present.count(it->first) && it->second.fd >= 0) {
      ++it;
      continue;
    }
    if (it->second.fd >= 0) ::close(it->second.fd);
    it = devices_.erase(it);
  }
}

}  // namespace platform::linux_desktop
