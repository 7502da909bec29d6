#include "platform/wayland/foreign_toplevel_workspace.h"

#include <chrono>
#include <fstream>

namespace platform::wayland {
namespace {

std::optional<std::string> processName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
  return name;
}

}  // namespace

RunningApplication ToplevelWorkspace::describe(const ToplevelInfo& toplevel) {
  RunningApplication app;
  if (!toplevel.appId.empty()) {
    // The app_id is both a desktop-file ID (native clients) and a window
    // class (Xwayland): the lookup tries it as each.
    linux_desktop::WindowIdentity identity{toplevel.appId, toplevel.appId, toplevel.appId};
    if (auto entry = directory_.find(identity)) {
      app.localizedName = entry->name;
      app.bundleIdentifier = entry->id;
    } else {
      app.localizedName = toplevel.appId;
    }
  } else if (toplevel.pid) {
    app.localizedName = processName(*toplevel.pid);
  }
  return app;
}

ToplevelWorkspace::Key ToplevelWorkspace::keyOf(const RunningApplication& app) {
  return {app.localizedName.value_or(""), app.bundleIdentifier.value_or("")};
}

std::optional<RunningApplication> ToplevelWorkspace::activeApplication() {
  auto toplevel = toplevels_.activated();
  if (!toplevel) return std::nullopt;
  std::pair<std::string, std::optional<pid_t>> identity{toplevel->appId, toplevel->pid};
  if (describedFor_ != identity) {
    described_ = describe(*toplevel);
    describedFor_ = identity;
  }
  return described_;
}

std::optional<RunningApplication> ToplevelWorkspace::frontmostApplication() {
  auto app = activeApplication();
  if (app)
    reported_ = keyOf(*app);
  else
    reported_.reset();
  return app;
}

void ToplevelWorkspace::observeActivations(std::function<void()> onActivation) {
  onActivation_ = std::move(onActivation);
  toplevels_.observeChanges([this] { changed(); });
}

void ToplevelWorkspace::changed() {
  using namespace std::chrono_literals;
  auto app = activeApplication();
  if (!app) {
    if (!noToplevel_)
      noToplevel_ = queue_.after(150ms, [this] {
        noToplevel_ = {};
        if (!toplevels_.activated()) reported_.reset();
      });
    return;
  }
  noToplevel_.cancel();
  noToplevel_ = {};
  if (reported_ && *reported_ == keyOf(*app)) return;
  if (onActivation_) onActivation_();
}

}  // namespace platform::wayland
