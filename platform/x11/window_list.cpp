#include "platform/x11/window_list.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/x11/ewmh.h"

namespace platform::x11 {
namespace {

// Window layers in the sense of the window list: 0 for ordinary application
// windows, the rest above (or, for the desktop, below) them.
constexpr int64_t desktopLayer = -2147483623;
constexpr int64_t floatingLayer = 3;
constexpr int64_t dockLayer = 20;
constexpr int64_t popUpMenuLayer = 101;
constexpr int64_t helpLayer = 200;
constexpr int64_t draggingLayer = 500;

std::optional<int64_t> layerOfType(Connection& connection, Window window) {
  static const std::pair<const char*, int64_t> types[] = {
      {"_NET_WM_WINDOW_TYPE_NORMAL", 0},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", desktopLayer},
      {"_NET_WM_WINDOW_TYPE_DOCK", dockLayer},
      {"_NET_WM_WINDOW_TYPE_TOOLBAR", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_MENU", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_UTILITY", floatingLayer},
      {"_NET_WM_WINDOW_TYPE_SPLASH", floatingLayer},
      // An application's dialog is one of its ordinary windows here.
      {"_NET_WM_WINDOW_TYPE_DIALOG", 0},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_COMBO", popUpMenuLayer},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", helpLayer},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", helpLayer},
      {"_NET_WM_WINDOW_TYPE_DND", draggingLayer},
  };
  // The list is in order of preference: the first type we know counts.
  for (unsigned long atom : cardinalProperty(connection, window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
    for (auto& [name, layer] : types)
      if (atom == connection.atom(name)) return layer;
  }
  // Without a (known) type a managed window is normal, a transient one too.
  return 0;
}

bool onScreen(Connection& connection, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(connection.display(), window, &attributes) ||
      attributes.map_state != IsViewable)
    return false;
  Atom hidden = connection.atom("_NET_WM_STATE_HIDDEN");
  for (unsigned long state : cardinalProperty(connection, window, "_NET_WM_STATE", XA_ATOM))
    if (state == hidden) return false;
  return true;
}

}  // namespace

const std::vector<Monitor>& X11WindowList::monitors() {
  if (!monitors_) monitors_ = listMonitors(connection_);
  return *monitors_;
}

std::optional<pid_t> X11WindowList::frontmostProcessId() {
  auto window = activeWindow(connection_);
  if (!window) return std::nullopt;
  return windowPid(connection_, *window);
}

std::optional<std::vector<WindowDescription>> X11WindowList::onScreenWindows() {
  auto stacking = stackedClients(connection_);
  if (!stacking) return std::nullopt;
  const Monitor& primary = monitors().front();
  std::vector<WindowDescription> result;
  // The property runs bottom to top; the list runs front to back.
  for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
    Window window = static_cast<Window>(*it);
    if (!onScreen(connection_, window)) continue;
    WindowDescription description;
    description.layer = layerOfType(connection_, window);
    if (description.layer == desktopLayer) continue;
    if (auto pid = windowPid(connection_, window)) description.ownerPid = *pid;
    if (auto rect = windowRootRect(connection_, window))
      description.bounds = rootToGlobal(*rect, primary);
    result.push_back(description);
  }
  return result;
}

std::optional<std::vector<uint32_t>> X11WindowList::displaysWithRect(const Rect& rect,
                                                                     size_t maxCount) {
  const auto& all = monitors();
  std::vector<uint32_t> result;
  for (auto& m : all) {
    if (result.size() >= maxCount) break;
    // A monitor without a name atom cannot be told apart from "no display".
    if (m.number == 0) continue;
    if (globalBounds(m, all.front()).overlapArea(rect) > 0) result.push_back(m.number);
  }
  return result;
}

Rect X11WindowList::displayBounds(uint32_t display) {
  const auto& all = monitors();
  for (auto& m : all)
    if (m.number == display && display != 0) return globalBounds(m, all.front());
  return {};
}

}  // namespace platform::x11
