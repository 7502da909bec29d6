// Runs a real binary as a child process with pipes on all three streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

class Process {
 public:
  // argv[0] is the executable path. env entries are added to (or replace)
  // the test's own environment. With stdinData set, it is written and standard
  // input closed right away; otherwise standard input stays an open pipe.
  // Without readOutput, standard output is a pipe whose reading end is
  // closed before the child starts, so its every write fails (EPIPE).
  Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
          std::optional<std::string> stdinData = std::nullopt, std::string cwd = {},
          bool readOutput = true);
  ~Process();  // kills a child that is still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool write(std::string_view data);
  void closeStdin();
  // Stops reading standard output: the child's next write fails (EPIPE).
  void closeStdout();

  // The next line of standard output without its "\n"; nothing on time-out
  // or at the end of output.
  std::optional<std::string> readLine(Millis timeout = 5000ms);
  // Standard output until its end (or the time-out).
  std::string readAll(Millis timeout = 10000ms);
  // Output seen so far but not yet returned by readLine (non-blocking).
  std::string pendingOutput();
  // Everything the child wrote to standard error so far.
  std::string errors();

  // The exit status (128 + signal for a signal death); nothing on time-out.
  std::optional<int> wait(Millis timeout = 10000ms);
  void signal(int sig);
  bool running();

 private:
  bool pump(Millis timeout);  // reads what is available; false on time-out
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuffer_, errBuffer_;
  bool outEnded_ = false;
  std::optional<int> status_;
};

struct RunResult {
  int status = -1;  // -1 when the child did not end in time
  std::string out;
  std::string err;
};

// Runs to the end with the given standard input (closed after writing).
RunResult run(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
              std::string stdinData = {}, Millis timeout = 10000ms);

// Waits until the condition holds, polling; false on time-out.
template <typename Condition>
bool eventually(Condition condition, Millis timeout = 5000ms) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    struct timespec pause {
      0, 10'000'000
    };
    nanosleep(&pause, nullptr);
  }
  return condition();
}

// A fresh private directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
