// kernel_input_latency LATCH TALLY REFERENCE RUNS IDLE_SECONDS
// (run under umockdev-wrapper)
//
// The kernel input route of a Wayland session on an emulated keyboard
// (umockdev): this process writes right Alt presses into the keyboard's
// device node RUNS times and measures the time from the write to the
// {"event":"down"} line of "speak-latch right-option" (median, p90, best),
// and to the line of REFERENCE, a bare libevdev reader of the same device,
// in alternating rounds; then the CPU time that an idle focus-tally uses,
// per minute, reading the same keyboard.
#include <linux/input.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/latency_child.h"

namespace {

using bench::Child;
using bench::Clock;

// A key event and its frame's SYN_REPORT, as the kernel hands them over.
void writeKey(int fd, unsigned code, int value) {
  input_event events[2]{};
  events[0].type = EV_KEY;
  events[0].code = static_cast<uint16_t>(code);
  events[0].value = value;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  if (write(fd, events, sizeof events) != static_cast<ssize_t>(sizeof events)) std::exit(1);
}

// Microseconds from each press written to the watcher's line for it.
bool measure(UMockdevTestbed* testbed, const char* node, Child& watcher, const char* downMarker,
             const char* upMarker, int runs, std::vector<double>& samples) {
  int fd = umockdev_testbed_get_dev_fd(testbed, node);
  if (fd < 0) return false;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    writeKey(fd, KEY_RIGHTALT, 1);
    if (!watcher.waitFor(downMarker)) {
      std::fprintf(stderr, "no line for press %d\n", i);
      return false;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    writeKey(fd, KEY_RIGHTALT, 0);
    if (!watcher.waitFor(upMarker)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void print(const char* name, const std::vector<double>& samples) {
  bench::printStats(name, samples, 26);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s LATCH TALLY REFERENCE RUNS IDLE_SECONDS\n", argv[0]);
    return 2;
  }
  std::string latchTool = argv[1], tallyTool = argv[2], reference = argv[3];
  int runs = std::max(1, std::atoi(argv[4]));
  int idleSeconds = std::max(1, std::atoi(argv[5]));
  std::string devices = KERNEL_INPUT_DEVICES;
  const char* node = "/dev/input/event20";

  // A Wayland session without a display: the tools take the kernel route.
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  unsetenv("DISPLAY");
  UMockdevTestbed* testbed = umockdev_testbed_new();
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_file(testbed, (devices + "/keyboard.umockdev").c_str(), &error) ||
      !umockdev_testbed_load_ioctl(testbed, node, (devices + "/keyboard.ioctl").c_str(), &error)) {
    std::fprintf(stderr, "testbed: %s\n", error->message);
    return 1;
  }

  // Rounds of 20 presses, each reader in turn, so that both see the same
  // load of the machine.
  std::vector<double> latchSamples, referenceSamples;
  for (int done = 0; done < runs; done += 20) {
    int round = std::min(20, runs - done);
    {
      Child latch({latchTool, "right-option"});
      if (!latch.waitFor("\"ready\"")) return 1;
      if (!measure(testbed, node, latch, "\"down\"", "\"up\"", round, latchSamples)) return 1;
    }
    {
      Child echo({reference, node});
      if (!echo.waitFor("ready")) return 1;
      if (!measure(testbed, node, echo, "down", "up", round, referenceSamples)) return 1;
    }
  }
  std::printf("evdev key event to the line for it (%d presses each):\n", runs);
  print("speak-latch right-option", latchSamples);
  print("bare libevdev reader", referenceSamples);

  Child tally({tallyTool});
  if (!tally.waitFor("input-granted")) return 1;
  double before = tally.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  double used = tally.cpuSeconds() - before;
  std::printf("idle focus-tally (evdev route): %.1f ms CPU over %d s = %.2f ms per minute\n",
              used * 1000, idleSeconds, used * 1000 * 60 / idleSeconds);
  g_object_unref(testbed);
  return 0;
}
