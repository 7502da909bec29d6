// latch_latency TOOL RUNS IDLE_SECONDS (DISPLAY names the server)
//
// Presses and releases right Alt through XTEST RUNS times and measures the
// time from the key event leaving this process to the watcher's line for it:
// "speak-latch right-option" ({"event":"down"}), and as the reference
// "xinput test-xi2 --root" (its RawKeyPress report, line-buffered), which
// prints every raw event of the same XInput 2 stream. Then measures the CPU
// time an idle speak-latch uses over IDLE_SECONDS, per minute.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

#include "tests/support/xkb_keys.h"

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

struct Stats {
  double median, p90, best;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.front()};
}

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
  Stats s = stats(samples);
  std::printf("  %-28s median %7.1f us   p90 %7.1f us   best %7.1f us\n", name, s.median, s.p90,
              s.best);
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
