// frame-squeeze: a raw frame to a bounded JPEG, or with "--display" the
// display that shows the frontmost application's front window.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "common/exit.h"
#include "common/process_start.h"
#include "common/standard_descriptors.h"
#include "frame-squeeze/display_locator.h"
#include "frame-squeeze/frame_squeeze.h"
#include "platform/linux/session.h"
#include "platform/wayland/foreign_toplevel.h"
#include "platform/wayland/foreign_toplevel_window_list.h"
#include "platform/x11/connection.h"
#include "platform/x11/window_list.h"

int main(int argc, char** argv) {
  common::openClosedStandardDescriptors();
  // A reader that went away is a failed write (status 1), not a signal death.
  common::setUpProcess();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (framesqueeze::wantsDisplay(args)) {
    auto connection = platform::x11::Connection::open();
    if (!connection) common::exitNow(1);
    platform::x11::X11WindowList windows(*connection);
    // In a Wayland session the compositor knows the native windows too;
    // Xwayland's EWMH only where it tells nothing.
    if (platform::linux_desktop::waylandSession())
      if (auto toplevels = platform::wayland::ForeignToplevels::open()) {
        platform::wayland::ToplevelWindowList active(*toplevels, *connection, windows);
        framesqueeze::showActiveDisplay(active, STDOUT_FILENO, common::exitNow);
      }
    framesqueeze::showActiveDisplay(windows, STDOUT_FILENO, common::exitNow);
  }
  framesqueeze::FrameSqueeze squeeze(STDIN_FILENO, STDOUT_FILENO, common::exitNow);
  squeeze.run(args);
  return 1;
}
