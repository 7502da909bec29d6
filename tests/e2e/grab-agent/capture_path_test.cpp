// What a completed selection does to what already stands at the capture
// path: an older file or a link there is replaced (a link's target is never
// written), and a blank capture removes what replaced it; a folder there is
// left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

uint32_t older(int x, int y) { return (uint32_t(x * 9) << 24) | (uint32_t(y * 5) << 16) | 0x80FF; }

TEST(CapturePath, ACompletedSelectionReplacesAnOlderFileOrLink) {
  auto& desk = Desk::get();
  TempDir dir;
  writePng(dir.file("target.png"), 40, 40, older);
  writePng(dir.file("old.png"), 40, 40, older);
  ASSERT_EQ(::symlink(dir.file("target.png").c_str(), dir.file("link.png").c_str()), 0);
  std::string target = readFile(dir.file("target.png"));
  struct Case {
    std::string path;
    Box area;
    const char* outcome;
    bool fileAfter;
  } cases[] = {
      {dir.file("old.png"), {300, 300, 100, 50}, "captured", true},
      {dir.file("link.png"), {400, 300, 60, 40}, "captured", true},
      {dir.file("old.png"), {kUniform.x + 10, kUniform.y + 10, 100, 100}, "blank-detected", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.outcome);
    Process agent({kTool, "--capture", c.path}, desk.env());
    expectEvent(agent, "requested");
    expectEvent(agent, "picker-opened");
    ASSERT_TRUE(desk.waitForGrab(true));
    desk.input().drag(c.area.x, c.area.y, c.area.x + c.area.width, c.area.y + c.area.height);
    auto event = nextEvent(agent, 10000ms);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->value("event", ""), c.outcome);
    EXPECT_EQ(agent.wait(2000ms), 0);
    struct stat st {};
    if (c.fileAfter) {
      ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(fileMode(c.path), 0600);
      EXPECT_EQ(pngSize(c.path), std::make_pair(c.area.width, c.area.height));
    } else {
      EXPECT_NE(::lstat(c.path.c_str(), &st), 0);
    }
  }
  // The link's target was never written.
  EXPECT_EQ(readFile(dir.file("target.png")), target);
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"link.png", "target.png"}));
}

}  // namespace
}  // namespace grabtest
