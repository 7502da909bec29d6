/*
 * Combines the event-sound setting with a scan of the listed devices into one record, keeping
 * nothing between calls.
 */
#include "buzz-cue/report.h"

#include <algorithm>
#include <cctype>

namespace buzz {
namespace {

bool namesTrackpad(const std::string& product) {
  std::string lower = product;
  // tolower is undefined for negative values other than EOF, so bytes above 0x7F pass through
  // unsigned char first.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("trackpad") != std::string::npos;
}

}  // namespace

bool trackpadAvailable(platform::MultitouchDevices& devices) {
  auto listed = devices.list();
  if (!listed) return false;
  bool found = false;
  // Every device is looked at; none ends the walk early.
  for (const auto& device : *listed) {
    // An explicit false wins: a device named "Trackpad" that reports no force support is not
    // counted.
    bool counts =
        device.forceSupported ? *device.forceSupported : namesTrackpad(device.product.value_or(""));
    if (counts) found = true;
  }
  return found;
}

common::Record availability(platform::DesktopSettings& settings,
                            platform::MultitouchDevices& devices) {
  bool uiSounds = platform::settingOn(settings, platform::DesktopSetting::eventSounds);
  return {{"uiSounds", uiSounds}, {"haptics", trackpadAvailable(devices)}};
}

}  // namespace buzz
