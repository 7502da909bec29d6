// Shared pieces of speak-latch's end-to-end tests: the tool, its event
// lines, and the emulated input devices for the Fn key.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/x_server.h"

namespace latchtest {

using namespace testsupport;

inline const std::string kTool = TOOL_SPEAK_LATCH;
inline const std::string kDevices = LATCH_DEVICES;

inline const std::string kReady = R"({"event":"ready"})";
inline const std::string kDown = R"({"event":"down"})";
inline const std::string kUp = R"({"event":"up"})";
inline const std::string kDenied = R"({"event":"denied"})";
inline const std::string kDisabled = R"({"event":"disabled"})";

// The X server shared by the tests of the binary that leave it running.
XServer& sharedServer();

// Asserts that the next line is exactly the given one.
void expectLine(Process& process, const std::string& line, Millis timeout = 5000ms);

// Closes standard input and asserts that the tool ends with status 0 and
// writes nothing more.
void expectQuietEndOnClosedInput(Process& process);

// An emulated keyboard: its udev description, its ioctl answers and, if
// given, the events it sends once opened.
struct EmulatedKeyboard {
  std::string node;    // "/dev/input/event9"
  std::string ioctls;  // file in the devices folder
  std::string events;  // file in the devices folder, or empty
};

// The argument vector that runs the tool with args under umockdev with the
// given device description (a file in the devices folder) and keyboards.
std::vector<std::string> underEmulatedDevices(const std::string& description,
                                              const std::vector<EmulatedKeyboard>& keyboards,
                                              const std::vector<std::string>& args);

// The environment for a tool run under umockdev: the display, and a
// sanitizer that tolerates the preloaded library in front of it.
std::map<std::string, std::string> emulationEnv(const XServer& server);

}  // namespace latchtest
