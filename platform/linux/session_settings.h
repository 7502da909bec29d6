// The desktop's feedback switches as the running session holds them: the
// settings manager's XSETTINGS first, GSettings second.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>

#include "platform/desktop_settings.h"
#include "platform/x11/connection.h"

namespace platform::linux_desktop {

class SessionSettings : public platform::DesktopSettings {
 public:
  // Without a connection there are no XSETTINGS: standard() is absent for
  // every key.
  explicit SessionSettings(platform::x11::Connection* connection);
  // XSETTINGS of the X server that DISPLAY names at each read: a connection
  // of its own, made again when there was none or its server went away, so
  // that a tool started before its server, or outliving one, reads the
  // server that is there now.
  struct FollowDisplay {};
  explicit SessionSettings(FollowDisplay);
  ~SessionSettings() override;
  SessionSettings(const SessionSettings&) = delete;
  SessionSettings& operator=(const SessionSettings&) = delete;

  // Both read the source afresh on every call.
  SettingValue standard(DesktopSetting key) override;
  SettingValue suite(DesktopSetting key) override;

 private:
  struct Suite;
  // The connection to read from: the borrowed one, or the own one, made
  // again if needed (nothing when no server answers).
  xcb_connection_t* settingsConnection();
  bool reconnect();
  std::optional<SettingValue> readStandard(xcb_connection_t* c, DesktopSetting key);

  platform::x11::Connection* connection_ = nullptr;
  bool follow_ = false;
  xcb_connection_t* own_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;  // _XSETTINGS_S<screen>
  xcb_atom_t property_ = XCB_ATOM_NONE;   // _XSETTINGS_SETTINGS
  std::unique_ptr<Suite> suite_;
};

}  // namespace platform::linux_desktop
