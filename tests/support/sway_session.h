// A headless sway with Xwayland for end-to-end tests of the Wayland routes.
// sway refuses to run as root, so under root it runs as nobody with a runtime
// folder of its own that root still reaches.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/support/process.h"

namespace testsupport {

class SwaySession {
 public:
  // Whether sway and Xwayland are installed (and setpriv where it is needed).
  static bool installed();
  // Starts sway with the given number of headless outputs (HEADLESS-1, ...,
  // each 1280x720, side by side) and waits until it answers on its socket.
  // extraConfig is appended to sway's configuration. Throws when sway does
  // not start.
  explicit SwaySession(int outputs = 1, const std::string& extraConfig = {});
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK and DISPLAY (Xwayland's, which
  // starts when the first X client connects) for clients of the session.
  std::map<std::string, std::string> env() const;
  // Runs one sway command through swaymsg; its result (status and output).
  RunResult swaymsg(const std::string& command) const;
  // The JSON answer to a query through swaymsg -t (get_tree, get_outputs,
  // ...); empty when sway does not answer.
  std::string query(const std::string& type) const;
  // The runtime folder (readable by sway and by the test).
  const std::string& runtimeDir() const { return runtime_.path(); }

 private:
  TempDir home_, runtime_;
  std::string wayland_, swaysock_, xdisplay_;
  std::unique_ptr<Process> sway_;
};

}  // namespace testsupport
