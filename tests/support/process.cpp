/*
 * Runs a child with its standard streams on pipes, for tests that talk to it and check its output.
 * The constructor spawns it, and all reading goes through pump, which moves whatever is ready from
 * both pipes into two buffers. readLine and readAll consume the stdout buffer, while pendingOutput
 * and errors return copies. wait reaps the child and keeps its status, which signal, running and
 * the destructor rely on to leave a finished pid alone. run combines these steps for a one-shot
 * command, and TempDir owns a scratch directory.
 */
#include "tests/support/process.h"

#include "platform/linux/clean_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace testsupport {

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env,
                 std::optional<std::string> stdinData, std::string cwd, bool readOutput) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of the child, apart from the copies dup2 makes at 0,
  // 1 and 2. A stray copy of a write end would keep its reader from seeing the end.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe");
  // With no reader left, the child's writes to stdout raise SIGPIPE or fail with EPIPE. outEnded_
  // stops the read methods from waiting.
  if (!readOutput) {
    close(outPipe[0]);
    outPipe[0] = -1;
    outEnded_ = true;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Given entries win over inherited ones. An empty value sets the variable to empty and does not
  // remove it.
  for (auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStrings;
  for (auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
  // These arrays point into envStrings and argv, so neither may change until posix_spawn has
  // returned.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  // The child starts with every signal at its default and none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  platform::linux_desktop::cleanSignals(attributes);
  // args[0] is used as a path, without a PATH search. Errors come back as the return value, not in
  // errno.
  int rc = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent held these ends too, the output pipes would never report their end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (out_ >= 0) fcntl(out_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("spawn " + argv[0] + ": " + std::strerror(rc));
  }
  // Even an empty string closes stdin, so the child sees the end of input; without stdinData the
  // pipe stays open.
  if (stdinData) {
    write(*stdinData);
    closeStdin();
  }
}

Process::~Process() {
  // A child not yet reaped is killed and waited for, so none outlives the object or stays a
  // zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  closeStdin();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

// The constructor ignores SIGPIPE, so a child that has closed its input shows up as a failed write
// and false. Short writes continue with the remainder.
bool Process::write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(in_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Process::closeStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Process::closeStdout() {
  if (out_ >= 0) close(out_);
  out_ = -1;
  outEnded_ = true;
}

// Returns false on a timeout or a failed poll. True means some pipe was ready, which may be stderr
// alone or just an end of file, so callers check their own condition again. poll skips descriptors
// of -1.
bool Process::pump(Millis timeout) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
  if (n <= 0) return false;
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (;;) {
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (i == 0 ? outBuffer_ : errBuffer_).append(buffer, static_cast<size_t>(r));
        continue;
      }
      // A pipe at its end would be reported ready on every poll, so it is closed and set to -1.
      // Any other failed read, such as EAGAIN once the pipe is empty, just ends the loop.
      if (r == 0) {
        if (i == 0) outEnded_ = true;
        fds[i].fd = -1;
        if (i == 0) {
          close(out_);
          out_ = -1;
        } else {
          close(err_);
          err_ = -1;
        }
      }
      break;
    }
  }
  return true;
}

// Gives nothing on timeout or at the end of output. A last line without a newline stays in the
// buffer, where readAll can still fetch it.
std::optional<std::string> Process::readLine(Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto newline = outBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = outBuffer_.substr(0, newline);
      outBuffer_.erase(0, newline + 1);
      return line;
    }
    if (outEnded_) return std::nullopt;
    // Recomputed each turn, because stderr traffic can wake pump without completing a line.
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pump(left)) return std::nullopt;
  }
}

std::string Process::readAll(Millis timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!outEnded_) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !pump(left)) break;
  }
  std::string all = std::move(outBuffer_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  outBuffer_.clear();
  return all;
}

std::string Process::pendingOutput() {
  while (!outEnded_ && pump(Millis(0))) {
  }
  return outBuffer_;
}

std::string Process::errors() {
  while (err_ >= 0 && pump(Millis(0))) {
  }
  return errBuffer_;
}

std::optional<int> Process::wait(Millis timeout) {
  // A pid can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Death by a signal is reported as shells do: SIGTERM, 15, gives 143.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      // Collects what the child wrote just before it exited.
      pendingOutput();
      errors();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Keep draining so a chatty child never blocks on a full pipe.
    if (out_ >= 0 || err_ >= 0) pump(Millis(5));
    else {
      // With both pipes closed there is nothing to poll, so a 5 ms sleep keeps the loop from
      // spinning.
      struct timespec pause{0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

void Process::signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

// Not a pure query: if the child has exited, this reaps it and records its status.
bool Process::running() { return !wait(Millis(0)).has_value(); }

RunResult run(std::vector<std::string> argv, std::map<std::string, std::string> env,
              std::string stdinData, Millis timeout) {
  Process p(std::move(argv), std::move(env), std::move(stdinData));
  RunResult result;
  // The timeout applies to reading and to waiting separately. A child still alive after both gives
  // status -1 and is killed when p goes out of scope.
  result.out = p.readAll(timeout);
  auto status = p.wait(timeout);
  result.status = status.value_or(-1);
  // readAll emptied the buffer, so this adds only later output and repeats nothing.
  result.out += p.pendingOutput();
  result.err = p.errors();
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "helpers-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
