// latch_latency TOOL RUNS IDLE_SECONDS (DISPLAY names the server)
//
// Presses and releases right Alt through XTEST RUNS times and measures the
// time from the key event leaving this process to the watcher's line for it:
// "speak-latch right-option" ({"event":"down"}), and as the reference
// "xinput test-xi2 --root" (its RawKeyPress report, line-buffered), which
// prints every raw event of the same XInput 2 stream. Then measures the CPU
// time an idle speak-latch uses over IDLE_SECONDS, per minute.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_child.h"
#include "tests/support/xkb_keys.h"

namespace {

using bench::Child;
using bench::Clock;

// Microseconds from each press to the watcher's line for it.
std::vector<double> measure(Display* display, KeyCode key, Child& watcher, const char* downMarker,
                            const char* upMarker, int runs) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    testsupport::fakeKey(display, key, true);
    if (!watcher.waitFor(downMarker)) {
      std::fprintf(stderr, "no line for press %d\n", i);
      std::exit(1);
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    testsupport::fakeKey(display, key, false);
    if (!watcher.waitFor(upMarker)) std::exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return samples;
}

void print(const char* name, const std::vector<double>& samples) {
  bench::printStats(name, samples, 28);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TOOL RUNS IDLE_SECONDS\n", argv[0]);
    return 2;
  }
  std::string tool = argv[1];
  int runs = std::max(1, std::atoi(argv[2]));
  int idleSeconds = std::max(1, std::atoi(argv[3]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  KeyCode rightAlt = testsupport::keycodeNamed(display, "RALT");

  std::printf("XTEST key press to the watcher's line (%d presses):\n", runs);
  {
    Child latch({tool, "right-option"});
    if (!latch.waitFor("\"ready\"")) return 1;
    print("speak-latch right-option",
          measure(display, rightAlt, latch, "\"down\"", "\"up\"", runs));
  }
  if (access("/usr/bin/xinput", X_OK) == 0) {
    Child xinput({"/usr/bin/stdbuf", "-oL", "/usr/bin/xinput", "test-xi2", "--root"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has no ready line
    print("xinput test-xi2 (reference)",
          measure(display, rightAlt, xinput, "(RawKeyPress)", "(RawKeyRelease)", runs));
  }

  Child idle({tool, "right-option"});
  if (!idle.waitFor("\"ready\"")) return 1;
  double before = idle.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  double used = idle.cpuSeconds() - before;
  std::printf("idle speak-latch right-option: %.1f ms CPU over %d s = %.2f ms per minute\n",
              used * 1000, idleSeconds, used * 1000 * 60 / idleSeconds);
  XCloseDisplay(display);
  return 0;
}
