// Delay of focus-tally's input tap on a live X server (DISPLAY): from an
// XTEST key press, and from an XTEST motion, to the tap's callback for that
// event. The tap is the tool's own (RECORD on a second connection, read on
// the main queue). A thread of its own makes the events on a connection of
// its own and waits for each reply, as an ordinary client does; the server
// writes recorded events out when it next writes to any client, so an
// injector that never waited would leave them in the server.
// Usage: ft_record_latency [RUNS]
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
  if (us.empty()) fail(std::string("no samples for ") + what);
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
  std::printf("%-16s median %7.1f us   p90 %7.1f us   min %7.1f us   (%zu events)\n", what, at(0.5),
              at(0.9), us.front(), us.size());
}

}  // namespace

int main(int argc, char** argv) {
  const size_t runs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
  if (!XInitThreads()) fail("no threads in Xlib");
  auto connection = platform::x11::Connection::open();
  Display* input = XOpenDisplay(nullptr);
  if (!connection || !input) fail("no display");
  common::MainQueue queue;
  connection->attach(queue, [] { fail("the server went away"); });
  platform::x11::X11RecordTap tap(*connection, queue);

  std::atomic<int64_t> sentAt{0};  // steady-clock ticks; 0 while none is awaited
  std::atomic<uint32_t> awaited{0};
  std::vector<double> keys, motions;
  const uint64_t mask = (uint64_t{1} << et::keyDown) | (uint64_t{1} << et::mouseMoved);
  bool created = tap.create(mask, [&](uint32_t type) {
    if (type != awaited.load()) return;
    double us = std::chrono::duration<double, std::micro>(
                    Clock::now() - Clock::time_point(Clock::duration(sentAt.load())))
                    .count();
    (type == et::keyDown ? keys : motions).push_back(us);
    awaited = 0;
  });
  if (!created) fail("no RECORD tap");
  tap.enable();

  std::thread injector([&] {
    std::this_thread::sleep_for(300ms);  // the context starts recording
    const KeyCode key = XKeysymToKeycode(input, XK_a);
    for (size_t i = 0; i < 2 * runs; ++i) {
      const uint32_t type = i % 2 ? et::mouseMoved : et::keyDown;
      awaited = type;
      sentAt = Clock::now().time_since_epoch().count();
      if (type == et::keyDown)
        XTestFakeKeyEvent(input, key, True, CurrentTime);
      else
        XTestFakeMotionEvent(input, -1, 100 + int(i % 200), 100, CurrentTime);
      XSync(input, False);
      auto deadline = Clock::now() + 2s;
      while (awaited.load() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(50us);
      if (type == et::keyDown) {
        XTestFakeKeyEvent(input, key, False, CurrentTime);
        XSync(input, False);
      }
      std::this_thread::sleep_for(3ms);  // each event meets an idle tap
    }
    queue.post([&] { queue.stop(); });
  });
  queue.run();
  injector.join();
  summary("key press", keys);
  summary("motion", motions);
  std::fflush(stdout);
  return 0;
}
