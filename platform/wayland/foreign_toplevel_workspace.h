// The frontmost application in a Wayland session: the application of the
// activated toplevel in the compositor's own list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/main_queue.h"
#include "platform/frontmost_app.h"
#include "platform/linux/desktop_entries.h"
#include "platform/wayland/foreign_toplevel.h"

namespace platform::wayland {

// An application is named by its desktop entry (Name, desktop-file ID),
// found from the toplevel's app_id as from an X window's class (Xwayland
// windows carry their class as app_id); without one by the app_id itself,
// else by the name of the owning process where the compositor tells it,
// with no identifier.
class ToplevelWorkspace : public Workspace {
 public:
  ToplevelWorkspace(ToplevelSource& toplevels, linux_desktop::ApplicationDirectory& directory,
                    common::MainQueue& queue)
      : toplevels_(toplevels), directory_(directory), queue_(queue) {}

  std::optional<RunningApplication> frontmostApplication() override;
  // The rules of the X11 route: an activation is the activated toplevel
  // passing to another application than the one last reported, or from no
  // toplevel to one; moving between toplevels of one application is none.
  // Compositors deactivate the old toplevel before they activate the new
  // one: only a spell without any that lasts counts as none.
  void observeActivations(std::function<void()> onActivation) override;

  RunningApplication describe(const ToplevelInfo& toplevel);

 private:
  using Key = std::pair<std::string, std::string>;
  static Key keyOf(const RunningApplication& app);
  std::optional<RunningApplication> activeApplication();
  void changed();

  ToplevelSource& toplevels_;
  linux_desktop::ApplicationDirectory& directory_;
  common::MainQueue& queue_;
  common::MainQueue::Timer noToplevel_;
  std::function<void()> onActivation_;
  // The last toplevel described and what it was described as.
  std::optional<std::pair<std::string, std::optional<pid_t>>> describedFor_;
  RunningApplication described_;
  // The application last reported; nothing while no toplevel is activated.
  std::optional<Key> reported_;
};

}  // namespace platform::wayland
