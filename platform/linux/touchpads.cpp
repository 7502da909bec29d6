/*
 * Finds the touchpads udev knows and reads from their sysfs bitmaps whether they are haptic and
 * whether the host can play effects on them. scanTouchpads gathers the attributes,
 * describeTouchpad interprets them through bitmapHas, and UdevTouchpads::list passes on a reduced
 * form.
 */
#include "platform/linux/touchpads.h"

#include <libudev.h>

#include <climits>
#include <memory>

#include "platform/linux/haptic_input.h"

namespace platform::linux_desktop {
namespace {

// The kernel prints these bitmaps in words of its unsigned long, so bit positions depend on this
// width.
constexpr unsigned kWordBits = sizeof(unsigned long) * CHAR_BIT;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using Owned = std::unique_ptr<T, UdevDeleter>;

// The view points into memory the device owns, so it must not outlive the device. A missing
// attribute becomes an empty view, in which bitmapHas finds no bit.
std::string_view attribute(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value ? std::string_view(value) : std::string_view();
}

}  // namespace

// With 64-bit words, bit 64 of "1 0" skips the last word "0" and finds bit 0 of "1", so it is set.
bool bitmapHas(std::string_view words, unsigned bit) {
  // Walk the words from the end: the last one holds bits 0 to kWordBits-1.
  unsigned wordIndex = 0;
  while (!words.empty()) {
    while (!words.empty() && (words.back() == ' ' || words.back() == '\n')) words.remove_suffix(1);
    if (words.empty()) break;
    auto space = words.find_last_of(' ');
    auto word = space == std::string_view::npos ? words : words.substr(space + 1);
    words = space == std::string_view::npos ? std::string_view() : words.substr(0, space);
    if (wordIndex == bit / kWordBits) {
      // Only the word that holds the bit is read; it must be plain hex.
      unsigned digitIndex = bit % kWordBits / 4;
      if (word.empty() || word.size() > kWordBits / 4) return false;
      for (char c : word)
        if (hexDigit(c) < 0) return false;
      // Leading zeros are not printed, so a digit beyond the word is zero: bit 5 of "8" would be
      // in digit 1, which is absent.
      if (digitIndex >= word.size()) return false;
      // Digits count from the right: bit 6 of "40" is in digit 1, the 4, whose bit 2 is set.
      int digit = hexDigit(word[word.size() - 1 - digitIndex]);
      return (digit >> (bit % 4)) & 1;
    }
    ++wordIndex;
  }
  return false;
}

Touchpad describeTouchpad(std::string_view properties, std::string_view forceFeedback) {
  Touchpad touchpad;
  // The haptic property decides first. Without it, a device that takes haptic effects is marked
  // false, and one with neither bit keeps the default of haptic, so "not known" stays distinct
  // from "no".
  touchpad.hostPlayable = bitmapHas(forceFeedback, FF_HAPTIC);
  if (bitmapHas(properties, INPUT_PROP_HAPTIC_TOUCHPAD))
    touchpad.haptic = true;
  else if (touchpad.hostPlayable)
    touchpad.haptic = false;
  return touchpad;
}

std::optional<std::vector<Touchpad>> scanTouchpads() {
  Owned<udev> context(udev_new());
  if (!context) return std::nullopt;
  Owned<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
  if (!enumerate) return std::nullopt;
  // One entry per touchpad: its event device, whose input parent holds the
  // name, the properties and the capabilities.
  if (udev_enumerate_add_match_subsystem(enumerate.get(), "input") < 0 ||
      udev_enumerate_add_match_property(enumerate.get(), "ID_INPUT_TOUCHPAD", "1") < 0 ||
      udev_enumerate_add_match_sysname(enumerate.get(), "event*") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0)
    return std::nullopt;

  // No touchpad gives an empty list; nothing is returned only when udev itself fails.
  std::vector<Touchpad> touchpads;
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    Owned<udev_device> device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    // The parent is borrowed from the device and goes with it, so it is not wrapped in Owned,
    // which would release a reference not held here.
    udev_device* input =
        udev_device_get_parent_with_subsystem_devtype(device.get(), "input", nullptr);
    if (!input) input = device.get();
    Touchpad touchpad =
        describeTouchpad(attribute(input, "properties"), attribute(input, "capabilities/ff"));
    if (const char* name = udev_device_get_sysattr_value(input, "name")) touchpad.name = name;
    // Without a node the path stays empty, and TouchpadHaptics::perform passes over such an entry.
    if (const char* node = udev_device_get_devnode(device.get())) touchpad.devnode = node;
    touchpads.push_back(std::move(touchpad));
  }
  return touchpads;
}

std::optional<std::vector<platform::MultitouchDevice>> UdevTouchpads::list() {
  auto touchpads = scanTouchpads();
  if (!touchpads) return std::nullopt;
  std::vector<platform::MultitouchDevice> devices;
  for (auto& touchpad : *touchpads) devices.push_back({touchpad.haptic, touchpad.name});
  return devices;
}

}  // namespace platform::linux_desktop
