#include "platform/wayland/foreign_toplevel_window_list.h"

#include <X11/Xlib.h>

namespace platform::wayland {
namespace {

std::vector<NamedMonitor> namedMonitors(x11::Connection& connection) {
  std::vector<NamedMonitor> named;
  for (const auto& monitor : x11::listMonitors(connection)) {
    NamedMonitor entry{monitor, {}};
    // 0 stands for the whole root window, which has no name.
    if (monitor.number != 0) {
      if (char* name = XGetAtomName(connection.display(), monitor.number)) {
        entry.name = name;
        XFree(name);
      }
    }
    named.push_back(std::move(entry));
  }
  connection.scheduleDispatch();
  return named;
}

// Stands for the frontmost application's process where the compositor
// tells none: only the one toplevel carries it.
constexpr pid_t unknownPid = 0;

}  // namespace

std::optional<x11::Monitor> monitorShowing(const OutputInfo& output,
                                           const std::vector<NamedMonitor>& monitors) {
  if (!output.name.empty())
    for (const auto& m : monitors)
      if (m.name == output.name) return m.monitor;
  if (output.logical) {
    const Rect& r = *output.logical;
    for (const auto& m : monitors)
      if (m.monitor.width > 0 && m.monitor.height > 0 && r.x == m.monitor.x && r.y == m.monitor.y &&
          r.width == m.monitor.width && r.height == m.monitor.height)
        return m.monitor;
  }
  return std::nullopt;
}

ToplevelWindowList::ToplevelWindowList(ToplevelSource& toplevels, x11::Connection& connection,
                                       WindowList& displays)
    : activated_(toplevels.activated()),
      monitors_(namedMonitors(connection)),
      displays_(displays) {}

std::optional<pid_t> ToplevelWindowList::frontmostProcessId() {
  if (!activated_) return std::nullopt;
  return activated_->pid.value_or(unknownPid);
}

std::optional<std::vector<WindowDescription>> ToplevelWindowList::onScreenWindows() {
  if (!activated_ || monitors_.empty()) return std::nullopt;
  const x11::Monitor& primary = monitors_.front().monitor;
  WindowDescription window;
  window.ownerPid = activated_->pid.value_or(unknownPid);
  window.layer = 0;
  if (activated_->geometry && activated_->geometry->width > 0 && activated_->geometry->height > 0) {
    // The compositor's global space is Xwayland's root window.
    window.bounds = x11::rootToGlobal(*activated_->geometry, primary);
  } else {
    for (const auto& output : activated_->outputs)
      if (auto monitor = monitorShowing(output, monitors_)) {
        window.bounds = x11::globalBounds(*monitor, primary);
        break;
      }
  }
  return std::vector<WindowDescription>{window};
}

std::optional<std::vector<uint32_t>> ToplevelWindowList::displaysWithRect(const Rect& rect,
                                                                          size_t maxCount) {
  return displays_.displaysWithRect(rect, maxCount);
}

Rect ToplevelWindowList::displayBounds(uint32_t display) {
  return displays_.displayBounds(display);
}

}  // namespace platform::wayland
