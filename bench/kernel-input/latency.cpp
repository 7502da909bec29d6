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
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;

  explicit Child(std::vector<std::string> argv) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC)) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
  }
  ~Child() {
    if (in >= 0) close(in);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out);
  }
  // Reads until a line containing marker arrives; false after 5 s.
  bool waitFor(const std::string& marker) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      size_t end;
      while ((end = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (line.find(marker) != std::string::npos) return true;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd p{out, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
};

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

void print(const char* name, std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  std::printf("  %-26s median %7.1f us   p90 %7.1f us   best %7.1f us\n", name,
              samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.front());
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
