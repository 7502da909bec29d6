// The active-display locator's window list in a Wayland session: the
// activated toplevel stands for the frontmost application's front window,
// placed on the Xwayland RandR monitor that shows its output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/foreign_toplevel.h"
#include "platform/window_list.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"

namespace platform::wayland {

struct NamedMonitor {
  x11::Monitor monitor;
  std::string name;  // the monitor's name as Xwayland gives it
};

// The monitor that shows an output: the one of the same name, else the one
// whose root rectangle is the output's logical rectangle; nothing when none
// matches.
std::optional<x11::Monitor> monitorShowing(const OutputInfo& output,
                                           const std::vector<NamedMonitor>& monitors);

// The window the list holds: the first output of the toplevel that a
// monitor shows gives the window that monitor's bounds; where the
// compositor tells the toplevel's own frame instead (KDE), that frame.
// Displays are Xwayland's RandR monitors, as on X11.
class ToplevelWindowList : public WindowList {
 public:
  // Reads the activated toplevel and the monitors once: the answers of one
  // run agree with each other.
  ToplevelWindowList(ToplevelSource& toplevels, x11::Connection& connection, WindowList& displays);

  std::optional<pid_t> frontmostProcessId() override;
  std::optional<std::vector<WindowDescription>> onScreenWindows() override;
  std::optional<std::vector<uint32_t>> displaysWithRect(const Rect& rect, size_t maxCount) override;
  Rect displayBounds(uint32_t display) override;

 private:
  std::optional<ToplevelInfo> activated_;
  std::vector<NamedMonitor> monitors_;
  WindowList& displays_;
};

}  // namespace platform::wayland
