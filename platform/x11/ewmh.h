// What a running window manager publishes on the root window.
#pragma once

#include <X11/Xlib.h>

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// _NET_ACTIVE_WINDOW, when set to a window.
std::optional<Window> activeWindow(Connection& connection);

// The client windows, bottom to top: _NET_CLIENT_LIST_STACKING, or where the
// window manager publishes only _NET_CLIENT_LIST, that list in the server's
// stacking order of the top-level windows (frames) that hold them. Nothing
// without a window manager (no list at all, as opposed to an empty one).
std::optional<std::vector<Window>> stackedClients(Connection& connection);

// The window's outer rectangle in root coordinates (windows are reparented,
// so the position comes from a coordinate translation).
std::optional<Rect> windowRootRect(Connection& connection, Window window);

// A property of 32-bit items (CARDINAL, WINDOW, ATOM) read whole.
std::vector<unsigned long> cardinalProperty(Connection& connection, Window window,
                                            const char* name, Atom type);

// The process that owns a client window: _NET_WM_PID when WM_CLIENT_MACHINE
// names this host, else the server's own record of the connection that made
// the window (X-Resource client ids; local clients only).
std::optional<pid_t> windowPid(Connection& connection, Window window);

// The server's own record of the process behind the client that made the
// window (X-Resource client ids; local clients only). A window id names its
// client slot whether or not the window still exists.
std::optional<pid_t> clientPid(Connection& connection, Window window);

// Whether a WM_CLIENT_MACHINE value names this host (its name, or the fully
// qualified form of it).
bool namesThisHost(std::string_view machine);

}  // namespace platform::x11
