// The compositor's own list of toplevel windows in a Wayland session: which
// one is activated, its application and the outputs it is shown on. Read
// through zwlr_foreign_toplevel_manager_v1 where the compositor offers it,
// else KDE's org_kde_plasma_window_management.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "platform/geometry.h"

struct wl_display;

namespace platform::wayland {

// One output of the compositor as its clients see it.
struct OutputInfo {
  std::string name;  // e.g. "HEADLESS-1"; empty when the compositor names none
  // In the compositor's global logical space (top-left origin).
  std::optional<Rect> logical;
};

struct ToplevelInfo {
  std::string appId;         // empty when the client set none
  std::optional<pid_t> pid;  // only the KDE protocol tells it
  // The outputs it is shown on, in the order it entered them (only the
  // wlroots protocol tells them).
  std::vector<OutputInfo> outputs;
  // Its frame in the compositor's global space (only the KDE protocol).
  std::optional<Rect> geometry;
};

// What the frontmost-application logic needs from a toplevel list.
class ToplevelSource {
 public:
  virtual ~ToplevelSource() = default;
  // The activated toplevel; nothing while none is.
  virtual std::optional<ToplevelInfo> activated() = 0;
  // onChange runs on the main queue after the compositor sent changes that
  // may have moved the activation (it may run with no change at all).
  virtual void observeChanges(std::function<void()> onChange) = 0;
};

class ForeignToplevels : public ToplevelSource {
 public:
  // Connects to the session's compositor and reads its current toplevels.
  // Nothing when there is no compositor or it offers neither protocol.
  static std::unique_ptr<ForeignToplevels> open();
  ~ForeignToplevels() override;
  ForeignToplevels(const ForeignToplevels&) = delete;
  ForeignToplevels& operator=(const ForeignToplevels&) = delete;

  std::optional<ToplevelInfo> activated() override;
  void observeChanges(std::function<void()> onChange) override;

  // Watches the connection on the queue; onLost runs when the compositor
  // goes away (the caller ends the process).
  void attach(common::MainQueue& queue, std::function<void()> onLost);

  // Which protocol is in use, for tests and notes.
  enum class Protocol { wlroots, plasma };
  Protocol protocol() const;

  struct State;  // the protocol objects and what they told

 private:
  explicit ForeignToplevels(std::unique_ptr<State> state);
  void readable();
  std::unique_ptr<State> state_;
};

}  // namespace platform::wayland
