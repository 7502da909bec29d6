// A host that stopped reading: every line grab-agent writes then fails, and
// the tool still goes on to its own end with its own status.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

uint32_t varied(int x, int y) { return (uint32_t(x * 23) << 24) | (uint32_t(y * 7) << 16) | 0xFF; }

TEST(BrokenPipe, OneShotModesKeepTheirStatus) {
  auto& desk = Desk::get();
  TempDir dir;
  writePng(dir.file("varied.png"), 40, 30, varied);
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--permission"}, 0},
      {{"--request"}, 0},
      {{"--validate", dir.file("varied.png")}, 0},
      {{"--validate", dir.file("missing.png")}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process agent(argv, desk.env(), std::string(), {}, false);
    EXPECT_EQ(agent.wait(5000ms), c.status);
    EXPECT_EQ(agent.errors(), "");
  }
}

TEST(BrokenPipe, ARefusedProbeKeepsStatusThree) {
  auto& desk = Desk::get();
  TempDir dir;
  Process holder({kTool, "--watch", dir.path(), "Control+Shift+Y"}, desk.env());
  expectEvent(holder, "ready");
  Process probe({kTool, "--probe", dir.path(), "Control+Shift+Y"}, desk.env(), std::string(), {},
                false);
  EXPECT_EQ(probe.wait(5000ms), 3);
  holder.closeStdin();
  EXPECT_EQ(holder.wait(2000ms), 0);
}

// The watch keeps serving after its lines stop reaching anyone: a capture
// still starts scrot, "suspend" still ends it, the end of input still ends
// the tool with status 0.
TEST(BrokenPipe, TheWatchGoesOnWhenItsHostStopsReading) {
  auto& desk = Desk::get();
  TempDir dir;
  Process agent({kTool, "--watch", dir.path(), "Control+Shift+A"}, desk.env());
  expectEvent(agent, "ready");
  agent.closeStdout();
  agent.write("capture\n");  // "requested" and "picker-opened" fail
  ASSERT_TRUE(desk.waitForGrab(true)) << "scrot never started";
  EXPECT_TRUE(agent.running());
  EXPECT_EQ(scrotChildren(agent.pid()).size(), 1u);
  agent.write("suspend\n");  // "cancelled" fails
  EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
  EXPECT_TRUE(eventually([&] { return scrotChildren(agent.pid()).empty(); }, 2000ms));
  agent.write("resume\ncapture\n");
  ASSERT_TRUE(desk.waitForGrab(true)) << "the second capture never started";
  agent.closeStdin();
  EXPECT_EQ(agent.wait(2000ms), 0);
  EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
  EXPECT_EQ(agent.errors(), "");
  EXPECT_TRUE(listDir(dir.path()).empty());
}

}  // namespace
}  // namespace grabtest
