// What kind of graphical session the process runs in.
#pragma once

#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

// A Wayland session: its compositor draws the screen, and an X server there
// (Xwayland) sees only the windows of X clients.
inline bool waylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

}  // namespace platform::linux_desktop
