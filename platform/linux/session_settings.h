// The desktop's feedback switches as the running session holds them: the
// settings manager's XSETTINGS first, GSettings second.
#pragma once

#include <xcb/xcb.h>

#include <memory>

#include "platform/desktop_settings.h"
#include "platform/x11/connection.h"

namespace platform::linux_desktop {

class SessionSettings : public platform::DesktopSettings {
 public:
  // Without a connection there are no XSETTINGS: standard() is absent for
  // every key.
  explicit SessionSettings(platform::x11::Connection* connection);
  ~SessionSettings() override;
  SessionSettings(const SessionSettings&) = delete;
  SessionSettings& operator=(const SessionSettings&) = delete;

  // Both read the source afresh on every call.
  SettingValue standard(DesktopSetting key) override;
  SettingValue suite(DesktopSetting key) override;

 private:
  struct Suite;
  platform::x11::Connection* connection_;
  xcb_atom_t selection_ = XCB_ATOM_NONE;  // _XSETTINGS_S<screen>
  xcb_atom_t property_ = XCB_ATOM_NONE;   // _XSETTINGS_SETTINGS
  std::unique_ptr<Suite> suite_;
};

}  // namespace platform::linux_desktop
