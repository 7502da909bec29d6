// A private Xvfb for one test binary, with optional RandR monitors, window
// manager and compositor.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

struct MonitorSpec {
  std::string name;
  int x, y, width, height;  // root coordinates
};

struct XServerOptions {
  int width = 1920;
  int height = 1080;
  // Monitors to declare; the first is the primary one. Empty: the server's
  // own single monitor.
  std::vector<MonitorSpec> monitors;
  bool windowManager = false;  // openbox
  bool compositor = false;     // xcompmgr
  // An Xauthority file: the server then admits only clients that present
  // one of its cookies (the helpers above would need XAUTHORITY too).
  std::string authFile;
  // The display number to take; -1: any free one.
  int number = -1;
};

// A display number no server holds now, above those picked for servers
// that take any free number.
int freeDisplayNumber();

// The two side-by-side monitors used across the tests: a 1440 x 900 primary
// and a 1920 x 1080 monitor to its right, bottoms aligned.
XServerOptions twoMonitors();

class XServer {
 public:
  explicit XServer(XServerOptions options = {});
  ~XServer();
  const std::string& display() const { return display_; }
  std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }
  // Runs a client program to its end on this display (xrandr, xdotool, ...).
  RunResult client(std::vector<std::string> argv) const;

 private:
  pid_t serverPid_ = -1;
  std::vector<std::unique_ptr<Process>> helpers_;
  std::string display_;
};

}  // namespace testsupport
