// The frontmost application over EWMH: the application of the window in
// _NET_ACTIVE_WINDOW, with activations seen through PropertyNotify on the
// root window.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/main_queue.h"
#include "platform/frontmost_app.h"
#include "platform/linux/desktop_entries.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// An application is named by its desktop entry (Name, desktop-file ID);
// without one by its WM_CLASS class, else by the name of the process that
// owns the window, with no identifier.
class X11Workspace : public Workspace {
 public:
  X11Workspace(Connection& connection, linux_desktop::ApplicationDirectory& directory,
               common::MainQueue& queue)
      : connection_(connection), directory_(directory), queue_(queue) {}

  std::optional<RunningApplication> frontmostApplication() override;
  // An activation is the active window passing to another application than
  // the one last reported, or from no window to one; moving between windows
  // of one application is none. Window managers clear the active window
  // for a moment while focus moves between two windows: only a window-less
  // spell that lasts counts as no window.
  void observeActivations(std::function<void()> onActivation) override;
  void reported(const RunningApplication& app) override;

  // What the desktop knows the window's application by; nothing when the
  // window no longer exists (a window manager may leave a dead one in
  // _NET_ACTIVE_WINDOW).
  std::optional<RunningApplication> describe(Window window);

 private:
  using Key = std::pair<std::string, std::string>;
  static Key keyOf(const RunningApplication& app);
  // The application of the active window, asked afresh each time: a window
  // id is reused once its window is gone, by another application.
  std::optional<RunningApplication> activeApplication();
  void activeWindowChanged();

  Connection& connection_;
  linux_desktop::ApplicationDirectory& directory_;
  common::MainQueue& queue_;
  common::MainQueue::Timer noWindow_;
  std::function<void()> onActivation_;
  // The application last reported; nothing while no window is active.
  std::optional<Key> reported_;
};

}  // namespace platform::x11
