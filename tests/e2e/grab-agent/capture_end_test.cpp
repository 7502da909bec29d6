// However grab-agent ends while scrot is on screen, scrot ends with it and
// its private folder (in TMPDIR where that can be given to scrot) is gone:
// the termination signal in the one-shot capture, a SIGKILL, a lost X
// server.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

// The folder scrot was told to write into.
std::string scrotFolder(pid_t scrot) {
  auto args = commandLine(scrot);
  if (args.empty()) return {};
  return args.back().substr(0, args.back().rfind('/'));
}

class CaptureEnd : public ::testing::Test {
 protected:
  Desk& desk = Desk::get();
  TempDir dir, tmp;

  std::map<std::string, std::string> env(const std::string& tmpdir) {
    auto e = desk.env();
    e["TMPDIR"] = tmpdir;
    return e;
  }

  // A one-shot capture with scrot holding the pointer; scrot's pid.
  pid_t startCapture(Process& agent) {
    expectEvent(agent, "requested");
    expectEvent(agent, "picker-opened");
    EXPECT_TRUE(desk.waitForGrab(true)) << "scrot never grabbed the pointer";
    auto scrot = scrotChildren(agent.pid());
    EXPECT_EQ(scrot.size(), 1u);
    return scrot.empty() ? -1 : scrot[0];
  }
};

// An interrupt or a hang-up (the terminal closed) is a termination too.
TEST_F(CaptureEnd, TheTerminationSignalsEndACaptureAndItsFolder) {
  struct Case {
    int sig;
    bool watch;
    int status;  // a one-shot capture dies of the signal; a watch ends in order
  } cases[] = {
      {SIGTERM, false, 128 + SIGTERM},
      {SIGINT, false, 128 + SIGINT},
      {SIGHUP, false, 128 + SIGHUP},
      {SIGTERM, true, 0},
      {SIGINT, true, 0},
      {SIGHUP, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.watch ? " in a watch" : " in --capture"));
    std::vector<std::string> argv = {kTool, "--capture", dir.file("shot.png")};
    if (c.watch) argv = {kTool, "--watch", dir.path(), "Control+Shift+A"};
    Process agent(argv, env(tmp.path()));
    if (c.watch) {
      expectEvent(agent, "ready");
      agent.write("capture\n");
    }
    pid_t scrot = startCapture(agent);
    ASSERT_GT(scrot, 0);
    std::string folder = scrotFolder(scrot);
    EXPECT_EQ(folder.rfind(tmp.path() + "/capture-", 0), 0u) << folder;
    agent.signal(c.sig);
    EXPECT_EQ(agent.wait(2000ms), c.status);
    EXPECT_EQ(agent.readAll(500ms), "");
    EXPECT_EQ(agent.errors(), "");
    EXPECT_TRUE(eventually([&] { return gone(scrot); }, 2000ms));
    EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
    EXPECT_TRUE(listDir(tmp.path()).empty());
    EXPECT_TRUE(listDir(dir.path()).empty());
  }
}

// Nothing can clean up after a SIGKILL, but the kernel still ends scrot, so
// no selection can be finished into a folder nobody removes.
TEST_F(CaptureEnd, AKilledToolTakesScrotWithIt) {
  for (const char* mode : {"--capture", "--watch"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> argv = {kTool, "--capture", dir.file("shot.png")};
    if (std::string(mode) == "--watch") argv = {kTool, "--watch", dir.path(), "Control+Shift+A"};
    Process agent(argv, env(tmp.path()));
    if (std::string(mode) == "--watch") {
      expectEvent(agent, "ready");
      agent.write("capture\n");
    }
    pid_t scrot = startCapture(agent);
    ASSERT_GT(scrot, 0);
    agent.signal(SIGKILL);
    EXPECT_EQ(agent.wait(2000ms), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return gone(scrot); }, 2000ms));
    EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
    desk.input().drag(300, 300, 400, 400);  // a selection now reaches no scrot
    for (auto& folder : listDir(tmp.path()))
      EXPECT_TRUE(listDir(tmp.file(folder)).empty()) << folder;
    std::filesystem::remove_all(tmp.path() + "/");
    std::filesystem::create_directory(tmp.path());
    EXPECT_TRUE(listDir(dir.path()).empty());
  }
}

// TMPDIR is used where scrot can be given a name in it; otherwise /tmp.
TEST_F(CaptureEnd, ThePrivateFolderHonoursTmpdir) {
  ASSERT_EQ(::mkdir(dir.file("a%d").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("b$HOME").c_str(), 0700), 0);
  struct Case {
    std::string tmpdir, base;
  } cases[] = {
      {tmp.path(), tmp.path()},
      {tmp.path() + "//", tmp.path()},
      {dir.file("a%d"), "/tmp"},
      {dir.file("b$HOME"), "/tmp"},
      {dir.file("missing"), "/tmp"},
      {"relative", "/tmp"},
      {"", "/tmp"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("TMPDIR=" + c.tmpdir);
    Process agent({kTool, "--capture", dir.file("shot.png")}, env(c.tmpdir), std::nullopt,
                  dir.path());
    pid_t scrot = startCapture(agent);
    ASSERT_GT(scrot, 0);
    std::string folder = scrotFolder(scrot);
    EXPECT_EQ(folder.rfind(c.base + "/capture-", 0), 0u) << folder;
    agent.signal(SIGTERM);
    EXPECT_EQ(agent.wait(2000ms), 128 + SIGTERM);
    EXPECT_TRUE(eventually([&] { return gone(scrot); }, 2000ms));
    EXPECT_EQ(fileMode(folder), -1) << folder;
    EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
  }
  EXPECT_TRUE(listDir(tmp.path()).empty());
}

// A lost X server ends the tool (status 1) and scrot, and leaves no folder.
TEST_F(CaptureEnd, ALostServerLeavesNoFolder) {
  for (const char* mode : {"--capture", "--watch"}) {
    SCOPED_TRACE(mode);
    auto server = std::make_unique<XServer>();
    auto e = server->env();
    e["TMPDIR"] = tmp.path();
    std::vector<std::string> argv = {kTool, "--capture", dir.file("shot.png")};
    if (std::string(mode) == "--watch") argv = {kTool, "--watch", dir.path(), "Control+Shift+A"};
    Process agent(argv, e);
    if (std::string(mode) == "--watch") {
      expectEvent(agent, "ready");
      agent.write("capture\n");
    }
    expectEvent(agent, "requested");
    expectEvent(agent, "picker-opened");
    ASSERT_TRUE(eventually([&] { return scrotChildren(agent.pid()).size() == 1; }));
    pid_t scrot = scrotChildren(agent.pid())[0];
    ASSERT_EQ(listDir(tmp.path()).size(), 1u);
    server.reset();
    EXPECT_EQ(agent.wait(3000ms), 1);
    EXPECT_EQ(agent.readAll(500ms), "");
    EXPECT_EQ(agent.errors(), "");
    EXPECT_TRUE(eventually([&] { return gone(scrot); }, 2000ms));
    EXPECT_TRUE(listDir(tmp.path()).empty());
    EXPECT_TRUE(listDir(dir.path()).empty());
  }
}

}  // namespace
}  // namespace grabtest
