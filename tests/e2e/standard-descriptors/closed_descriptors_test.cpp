// Tools started with standard input, output or error closed: the descriptor
// must not be taken by the next file the tool opens (its X connection).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/shared_x_server.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;

// The tool, started by a shell that closes one descriptor first.
std::unique_ptr<Process> startClosed(int fd, std::vector<std::string> tool,
                                     std::map<std::string, std::string> env) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "exec \"$0\" \"$@\" " + std::to_string(fd) + ">&-"};
  argv.insert(argv.end(), tool.begin(), tool.end());
  return std::make_unique<Process>(argv, env);
}

std::string target(pid_t pid, int fd) {
  std::error_code error;
  auto link = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : link.string();
}

// The shell has become the tool.
bool isTool(pid_t pid, const std::string& path) {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && std::filesystem::equivalent(exe, path, error);
}

class ClosedDescriptors : public SharedXServerTest {};

// Whichever descriptor was closed is the null device while the tool runs,
// and never its X connection or another file.
TEST_F(ClosedDescriptors, AClosedDescriptorBecomesTheNullDevice) {
  struct Tool {
    const char* name;
    std::vector<std::string> argv;
  };
  const Tool tools[] = {
      {"speak-latch", {TOOL_SPEAK_LATCH, "right-option"}},
      {"focus-tally", {TOOL_FOCUS_TALLY}},
      {"buzz-cue", {TOOL_BUZZ_CUE}},
  };
  for (const auto& tool : tools) {
    for (int fd : {0, 1, 2}) {
      SCOPED_TRACE(std::string(tool.name) + " with descriptor " + std::to_string(fd) + " closed");
      auto process = startClosed(fd, tool.argv, server->env());
      // A tool whose closed input ends it may be gone before it is seen.
      ASSERT_TRUE(
          eventually([&] { return !process->running() || isTool(process->pid(), tool.argv[0]); }));
      // A closed input ends speak-latch and buzz-cue at once; the others run
      // on, and a short wait lets them open their connection first.
      usleep(300'000);
      if (process->running()) {
        EXPECT_EQ(target(process->pid(), fd), "/dev/null");
        process->signal(SIGTERM);
      }
      EXPECT_TRUE(process->wait(5000ms));
    }
  }
}

// speak-latch and buzz-cue read their input until it ends: a closed input is
// an input at its end, not the X connection (which never ends).
TEST_F(ClosedDescriptors, AClosedInputIsAnInputAtItsEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<std::string> firstLines;  // prefixes
  };
  const Case cases[] = {
      {"speak-latch right-option",
       {TOOL_SPEAK_LATCH, "right-option"},
       server->env(),
       {"{\"event\":\"ready\"}"}},
      {"buzz-cue on a display", {TOOL_BUZZ_CUE}, server->env(), {"{\"haptics\":"}},
      {"buzz-cue without a display", {TOOL_BUZZ_CUE}, {{"DISPLAY", ""}}, {"{\"haptics\":"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto process = startClosed(0, c.argv, c.env);
    for (const auto& prefix : c.firstLines) {
      auto line = process->readLine();
      ASSERT_TRUE(line);
      EXPECT_EQ(line->rfind(prefix, 0), 0u) << *line;
    }
    EXPECT_EQ(process->wait(5000ms), 0);
    EXPECT_EQ(process->readAll(2000ms), "");
  }
}

// With its output closed, a tool still ends when its input ends (buzz-cue's
// lines and speak-latch's "ready" go nowhere, not into the X connection).
TEST_F(ClosedDescriptors, AClosedOutputDropsLinesAndTheToolStillEnds) {
  for (auto argv : {std::vector<std::string>{TOOL_SPEAK_LATCH, "right-option"},
                    std::vector<std::string>{TOOL_BUZZ_CUE}}) {
    SCOPED_TRACE(argv[0]);
    auto process = startClosed(1, argv, server->env());
    ASSERT_TRUE(eventually([&] { return isTool(process->pid(), argv[0]); }));
    usleep(1'500'000);  // "ready", or a line or two
    ASSERT_TRUE(process->running());
    // Its X connection still works: the server has not been fed a line as a
    // request and dropped the client.
    process->closeStdin();
    EXPECT_EQ(process->wait(5000ms), 0);
  }
}

}  // namespace
