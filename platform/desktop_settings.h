#pragma once

#include <cstdint>

namespace platform {

// The user's switches for interface feedback.
enum class DesktopSetting {
  // Interface sound effects: XSETTINGS Net/EnableEventSounds, GSettings
  // org.gnome.desktop.sound event-sounds.
  eventSounds,
  // Animations (off means reduce motion): XSETTINGS Gtk/EnableAnimations,
  // GSettings org.gnome.desktop.interface enable-animations.
  animations,
};

// A setting as its source stores it.
struct SettingValue {
  enum class Kind { absent, number, boolean, other };
  Kind kind = Kind::absent;
  std::int64_t number = 0;  // the number; 0 or 1 for a boolean
};

// Where the desktop keeps these switches. The session's settings manager
// (XSETTINGS, what every toolkit of the session sees) plays the role of the
// standard defaults; GSettings, when its schema is installed, the suite.
class DesktopSettings {
 public:
  virtual ~DesktopSettings() = default;
  virtual SettingValue standard(DesktopSetting key) = 0;
  virtual SettingValue suite(DesktopSetting key) = 0;
};

// The standard value wins; the suite is asked only when the standard has no
// value at all; the switch is on unless the value found is a number or a
// boolean that says off.
inline bool settingOn(DesktopSettings& settings, DesktopSetting key) {
  SettingValue value = settings.standard(key);
  if (value.kind == SettingValue::Kind::absent) value = settings.suite(key);
  if (value.kind == SettingValue::Kind::number || value.kind == SettingValue::Kind::boolean)
    return value.number != 0;
  return true;
}

}  // namespace platform
