// Shared pieces of grab-agent's end-to-end tests: the tool's path, one
// private X server per test binary with two monitors and a scene drawn on
// them, event-line parsing, and what the tests inspect on disk and in /proc.
#pragma once

// GoogleTest and the JSON library come before Xlib, whose macros (None,
// Bool, Status) clash with their names.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_input.h"
#include "tests/support/x_server.h"

namespace grabtest {

using namespace testsupport;
using Json = nlohmann::json;

inline const std::string kTool = TOOL_GRAB_AGENT;

// Regions of the scene, in root coordinates. The pattern fills the whole
// root; the uniform block sits on the "right" monitor.
struct Box {
  int x, y, width, height;
};
inline constexpr Box kUniform{2400, 500, 400, 300};

// The X server shared by every test of the binary: the two monitors of
// twoMonitors(), a window with varied content under everything the tests
// drag over, and a uniform block.
class Desk {
 public:
  static Desk& get();
  const XServer& server() const { return server_; }
  std::map<std::string, std::string> env() const { return server_.env(); }
  XInput& input() { return input_; }
  Display* display() { return input_.display(); }
  // The monitor's display number as the tool reports it: its name atom.
  uint32_t monitorNumber(const char* name);
  // Whether some client holds the pointer, seen passively through the
  // grab crossing events on the scene's windows. Probing with a grab of our
  // own (XInput::pointerGrabbed) can make scrot's grab fail when the two
  // meet, and scrot then gives up.
  bool grabbed();
  bool waitForGrab(bool held, Millis timeout = 5000ms);
  // The locked modifier bits of the core keyboard.
  unsigned lockedModifiers();

 private:
  Desk();
  bool grabbed_ = false;
  XServer server_;
  XInput input_;
};

// The next event line, which must be exactly one JSON object; nothing on
// time-out or end of output.
std::optional<Json> nextEvent(Process& process, Millis timeout = 5000ms);
// Asserts that the next line is {"event": name}.
void expectEvent(Process& process, const std::string& name, Millis timeout = 5000ms);
// Asserts that nothing is written during the given time.
void expectSilence(Process& process, Millis period = 300ms);

// The running children of pid whose command name is "scrot".
std::vector<pid_t> scrotChildren(pid_t parent);
// The arguments a process was started with.
std::vector<std::string> commandLine(pid_t pid);
// Whether pid is gone (no process, or only a zombie left for init to reap).
bool gone(pid_t pid);

// A file's bytes; empty when it cannot be read (or is a directory).
std::string readFile(const std::string& path);
// Entries of a directory (names only), sorted.
std::vector<std::string> listDir(const std::string& path);
// Permission bits of a file; -1 when it does not exist.
int fileMode(const std::string& path);
// Decodes a PNG fully; its size, or nothing if it is not a complete PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& path);
// Writes an RGBA PNG, each pixel from the function.
void writePng(const std::string& path, int width, int height, uint32_t (*pixel)(int x, int y));

// "Screenshot-" + 36 upper-case UUID characters + ".png".
bool isCaptureName(const std::string& name);

}  // namespace grabtest
