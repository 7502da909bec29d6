// What the latency benchmarks share: a watched tool on pipes, its lines
// awaited by marker and its CPU time read from /proc, and the summary of a
// run's samples.
#pragma once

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
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Runs a tool with its standard input and output on pipes, waits for marked lines and reduces a
// benchmark's samples to three figures. Constructing a Child starts the process, waitFor consumes
// its output in order, and destruction ends and reaps it. Lines behind a match stay buffered for
// the next wait, so markers must be awaited in the order the tool prints them.
extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// Owns the process and both descriptors, which the destructor releases, so hand it on by
// reference.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
  std::string buffer;

  explicit Child(std::vector<std::string> argv) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps the raw pipe ends out of the tool; the dup2 copies on 0 and 1 lack the flag
    // and survive the exec.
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
    // With fromChild[1] still open here, read would never report end of file after the tool exits.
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
      // Recomputed on every pass, so unrelated output cannot extend the deadline.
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
    // The command name may itself hold spaces or parentheses; after the last ")" and a space comes
    // field 3.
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

// Needs at least one sample; 20 give indices 10 and 18.
inline Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.front()};
}

// One line of a run's summary, the name padded to nameWidth.
inline void printStats(const char* name, const std::vector<double>& samples, int nameWidth) {
  Stats s = stats(samples);
  std::printf("  %-*s median %7.1f us   p90 %7.1f us   best %7.1f us\n", nameWidth, name, s.median,
              s.p90, s.best);
}

}  // namespace bench
