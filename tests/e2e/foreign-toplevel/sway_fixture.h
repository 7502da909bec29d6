// A headless sway session with Xwayland for the toplevel tests: native
// windows (foot with a chosen app_id), X windows made by the test, focus
// moved through sway's IPC.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace toplevelstest {

using Json = nlohmann::json;
using namespace testsupport;

class Sway {
 public:
  // Whether sway, Xwayland, foot and setpriv are installed.
  static bool installed();
  // Outputs HEADLESS-1 (1280x720 at 0,0) and, with two, HEADLESS-2
  // (1024x768 at 1280,0).
  explicit Sway(int outputs = 1);
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DISPLAY of the session.
  std::map<std::string, std::string> env() const;
  const std::string& xDisplay() const { return xDisplay_; }

  // A command through sway's IPC; true when sway accepted it.
  bool command(const std::string& text);
  // sway's window tree.
  Json tree();
  // A new native window with this app_id once sway has mapped it: its
  // container id; nothing if it never appeared.
  std::optional<long> openNative(const std::string& appId);
  // The containers of windows whose app_id (native) or class (X) matches.
  std::vector<long> windows(const std::string& appId);
  // Focuses a container and waits until sway has it focused.
  bool focus(long id);
  TempDir runtime_;
  std::string display_, xDisplay_, socket_;
  std::unique_ptr<Process> sway_;
  std::vector<std::unique_ptr<Process>> clients_;
};

}  // namespace toplevelstest
