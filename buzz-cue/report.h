// The availability line: whether interface sounds are on and whether a
// force touchpad is present.
#pragma once

#include "common/event_line.h"
#include "platform/desktop_settings.h"
#include "platform/multitouch.h"

namespace buzz {

// True when some device counts as a force touchpad: one that tells is judged
// by what it tells alone; one that does not by a product name containing
// "trackpad" in any case. False when the devices cannot be listed.
bool trackpadAvailable(platform::MultitouchDevices& devices);

// {"uiSounds":bool,"haptics":bool}, both sources read afresh.
common::Record availability(platform::DesktopSettings& settings,
                            platform::MultitouchDevices& devices);

}  // namespace buzz
