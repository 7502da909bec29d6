// A private session bus with the real portal frontend (xdg-desktop-portal)
// and the test's own back end behind it, for grab-agent's picker route.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace grabtest {

using namespace testsupport;

class PortalBus {
 public:
  // portal: the test's back end answers screenshots; shortcuts: it answers
  // global shortcuts too; wlr: the wlroots back end answers screenshots
  // (started by SwaySession), the test's back end only grants access;
  // busOnly: no portal at all; onDemand: as portal, but the bus starts the
  // frontend when it is first asked for (bus activation), as a desktop's
  // session bus does.
  enum class With { portal, shortcuts, wlr, busOnly, onDemand };
  explicit PortalBus(With with = With::portal);
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The bus's address for the tool's environment.
  std::map<std::string, std::string> env() const;
  // The back end's next line ("screenshot HANDLE interactive=...", "closed
  // HANDLE", "session SESSION app=...", "bind SESSION ...", ...); nothing on
  // time-out.
  std::optional<std::string> backendLine(Millis timeout = 5000ms);
  // One answer for the oldest open request (see portal_backend.cpp).
  void answer(const std::string& line);
  // Ends the frontend as if it crashed, and starts it again.
  void killFrontend();
  void startFrontend();
  // Kills whatever process owns the portal's name now (an activated frontend
  // included) and waits until the name has no owner.
  void killPortalOwner();
  // Stops (SIGSTOP) or continues the bus daemon: a bus that accepts
  // connections and answers nothing.
  void pauseBus(bool paused);

 private:
  TempDir dir_;
  std::string address_, desktop_;
  std::unique_ptr<Process> bus_, backend_, frontend_;
};

// A headless sway with PipeWire and the wlroots portal back end on a bus.
// The region selector the back end runs is a stand-in that "selects" a fixed
// area, as a user's drag would.
class SwaySession {
 public:
  static constexpr int kX = 100, kY = 50, kWidth = 320, kHeight = 200;
  // Whether sway, grim, PipeWire and the back end are installed.
  static bool installed();
  explicit SwaySession(const PortalBus& bus);
  ~SwaySession();
  // WAYLAND_DISPLAY and XDG_RUNTIME_DIR of the session.
  std::map<std::string, std::string> env() const;

 private:
  TempDir dir_, runtime_;
  std::string display_;
  std::unique_ptr<Process> sway_, pipewire_, backend_;
};

}  // namespace grabtest
