// Shared pieces of the kernel-input end-to-end tests: the tools in a Wayland
// session without any display, emulated input devices (umockdev) and the
// evemu event scripts they replay.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace kerneltest {

using namespace testsupport;

inline const std::string kFocusTally = TOOL_FOCUS_TALLY;
inline const std::string kSpeakLatch = TOOL_SPEAK_LATCH;
inline const std::string kDevices = KERNEL_INPUT_DEVICES;

// An emulated device: its udev description and ioctl answers (files in the
// devices folder) and its node.
struct Device {
  std::string description;
  std::string ioctls;
  std::string node;
};
inline const Device kKeyboard{"keyboard.umockdev", "keyboard.ioctl", "/dev/input/event20"};
inline const Device kSecondKeyboard{"second-keyboard.umockdev", "keyboard.ioctl",
                                    "/dev/input/event24"};
inline const Device kMouse{"mouse.umockdev", "mouse.ioctl", "/dev/input/event21"};
inline const Device kHiResMouse{"hires-mouse.umockdev", "hires-mouse.ioctl", "/dev/input/event22"};
inline const Device kTouchpad{"touchpad.umockdev", "touchpad.ioctl", "/dev/input/event23"};
// A lid switch: readable, but no keyboard, mouse, touchpad or pointing stick.
inline const Device kSwitch{"switch.umockdev", "keyboard.ioctl", "/dev/input/event25"};

// Kernel events, each followed by its frame's SYN_REPORT when frame is set.
struct Event {
  uint16_t type, code;
  int32_t value;
};
inline Event key(uint16_t code, int32_t value) { return {EV_KEY, code, value}; }
inline Event rel(uint16_t code, int32_t value) { return {EV_REL, code, value}; }
inline Event abs(uint16_t code, int32_t value) { return {EV_ABS, code, value}; }
using Frame = std::vector<Event>;

// An evemu script: the frames 20 ms apart, each closed by SYN_REPORT.
std::string evemuScript(const std::vector<Frame>& frames);

// What a device replays once it is opened (an empty script replays
// nothing).
struct Emulated {
  Device device;
  std::vector<Frame> frames = {};
  bool readable = true;  // without its ioctl answers libevdev cannot read it
};

// The environment of a Wayland session without any display, and a
// sanitizer that tolerates umockdev's preloaded library in front of it.
std::map<std::string, std::string> waylandEnv();

// Runs tool with args under umockdev-run with the given devices; the event
// scripts are written into dir.
std::vector<std::string> underEmulation(const TempDir& dir, const std::vector<Emulated>& devices,
                                        const std::string& tool,
                                        const std::vector<std::string>& args);

// The next line that is not a frontmost report; nothing on time-out.
std::optional<std::string> nextLine(Process& process, Millis timeout = 5000ms);
void expectLine(Process& process, const std::string& line, Millis timeout = 5000ms);
// The next count line as its two numbers.
std::optional<std::pair<int64_t, int64_t>> nextCounts(Process& process, Millis timeout = 3000ms);

}  // namespace kerneltest
