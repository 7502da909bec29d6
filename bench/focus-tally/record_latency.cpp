// Delay of focus-tally's input tap on a live X server (DISPLAY): from an
// XTEST key press, and from an XTEST motion, sent on a connection of their
// own, to the tap's callback for that event. The tap is the tool's own
// (RECORD on a second connection, read on the main queue).
// Usage: ft_record_latency [RUNS]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "platform/x11/connection.h"
#include "platform/x11/record_counter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace et = platform::event_type;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "ft_record_latency: %s\n", why.c_str());
  std::exit(1);
}

void summary(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
  std::printf("%-22s median %7.1f us   p90 %7.1f us   min %7.1f us   (%zu events)\n", what, at(0.5),
              at(0.9), us.front(), us.size());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t runs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
  auto connection = platform::x11::Connection::open();
  Display* input = XOpenDisplay(nullptr);
  if (!connection || !input) fail("no display");
  common::MainQueue queue;
  connection->attach(queue, [] { fail("the server went away"); });
  platform::x11::X11RecordTap tap(*connection, queue);

  const KeyCode key = XKeysymToKeycode(input, XK_a);
  std::vector<double> keys, motions;
  Clock::time_point sent;
  uint32_t awaited = 0;
  int x = 0;

  auto send = [&](uint32_t type) {
    awaited = type;
    sent = Clock::now();
    if (type == et::keyDown) {
      XTestFakeKeyEvent(input, key, True, CurrentTime);
    } else {
      x = (x + 1) % 200;
      XTestFakeMotionEvent(input, -1, 100 + x, 100, CurrentTime);
    }
    XFlush(input);
  };

  const uint64_t mask = (uint64_t{1} << et::keyDown) | (uint64_t{1} << et::mouseMoved);
  bool created = tap.create(mask, [&](uint32_t type) {
    if (type != awaited) return;
    double us = std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
    awaited = 0;
    if (type == et::keyDown) {
      keys.push_back(us);
      XTestFakeKeyEvent(input, key, False, CurrentTime);
      XFlush(input);
    } else {
      motions.push_back(us);
    }
    if (keys.size() >= runs && motions.size() >= runs) {
      queue.stop();
      return;
    }
    // A pause between samples, so that each event meets an idle tool.
    uint32_t next = keys.size() > motions.size() ? et::mouseMoved : et::keyDown;
    queue.after(3ms, [&, next] { send(next); });
  });
  if (!created) fail("no RECORD tap");
  tap.enable();
  queue.after(300ms, [&] { send(et::keyDown); });
  queue.run();
  summary("XTEST key press", keys);
  summary("XTEST motion", motions);
  XCloseDisplay(input);
  return 0;
}
