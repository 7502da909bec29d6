// Kernel input constants for haptic touchpads, which older kernel headers
// (Debian 12's among them) lack.
#pragma once

#include <linux/input.h>

// Renamed INPUT_PROP_PRESSUREPAD in later kernels; the bit is the same.
#ifndef INPUT_PROP_HAPTIC_TOUCHPAD
#define INPUT_PROP_HAPTIC_TOUCHPAD 0x07
#endif

#ifndef FF_HAPTIC
#define FF_HAPTIC 0x4f
#endif

#include <cstdint>

namespace platform::linux_desktop {

// struct ff_haptic_effect, a member of ff_effect's union in kernels that know
// FF_HAPTIC: a waveform of the HID haptics page and how to play it.
struct HapticEffect {
  std::uint16_t hid_usage;
  std::uint16_t vendor_id;
  std::uint8_t vendor_waveform_page;
  std::uint16_t intensity;  // percent
  std::uint16_t repeat_count;
  std::uint16_t retrigger_period;  // ms
};
static_assert(sizeof(HapticEffect) == 12);
static_assert(sizeof(HapticEffect) <= sizeof(ff_effect::u));

// Waveforms of the HID haptics usage page (0x0E) that every haptic touchpad
// must support.
constexpr std::uint16_t kWaveformClick = 0x1003;
constexpr std::uint16_t kWaveformPress = 0x1006;
constexpr std::uint16_t kWaveformRelease = 0x1007;

}  // namespace platform::linux_desktop
