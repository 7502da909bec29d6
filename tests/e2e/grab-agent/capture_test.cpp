// Captures through scrot on the two-monitor desk: the file, its place and
// mode, the origin record, cancellations, requests that must be dropped, and
// the orderly ends while scrot is on screen.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

const std::string kShortcut = "Control+Shift+A";

class Capture : public ::testing::Test {
 protected:
  Desk& desk = Desk::get();
  XInput& input = desk.input();
  TempDir dir;

  void press() { input.chord({XK_Control_L, XK_Shift_L}, XK_a); }

  // A watch that has said "ready".
  std::unique_ptr<Process> watch(const std::string& folder, const std::string& mode = "--watch") {
    auto agent = std::make_unique<Process>(std::vector<std::string>{kTool, mode, folder, kShortcut},
                                           desk.env());
    expectEvent(*agent, "ready");
    return agent;
  }

  // "requested", "picker-opened", and scrot holding the pointer.
  void expectPickerOpen(Process& agent) {
    expectEvent(agent, "requested");
    expectEvent(agent, "picker-opened");
    ASSERT_TRUE(desk.waitForGrab(true)) << "scrot never grabbed the pointer";
  }

  // Drags with scrot and returns the "captured" record.
  Json dragAndCapture(Process& agent, Box area) {
    input.drag(area.x, area.y, area.x + area.width, area.y + area.height);
    auto event = nextEvent(agent, 10000ms);
    EXPECT_TRUE(event) << "no outcome; stderr: " << agent.errors();
    return event.value_or(Json{});
  }

  void expectCaptured(const Json& event, const std::string& folder, Box area, const Json& origin) {
    ASSERT_EQ(event.value("event", ""), "captured") << event;
    std::string path = event.value("path", "");
    ASSERT_EQ(path.substr(0, folder.size() + 1), folder + "/") << path;
    std::string name = path.substr(folder.size() + 1);
    EXPECT_TRUE(isCaptureName(name)) << name;
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(pngSize(path), std::make_pair(area.width, area.height));
    EXPECT_EQ(event["origin"], origin);
    EXPECT_EQ(event.size(), 3u) << event;
  }

  Json monitorRecord(const char* name) {
    if (std::string(name) == "left")
      return {{"x", 0},
              {"y", 0},
              {"width", 1440},
              {"height", 900},
              {"displayId", desk.monitorNumber("left")}};
    return {{"x", 1440},
            {"y", -180},
            {"width", 1920},
            {"height", 1080},
            {"displayId", desk.monitorNumber("right")}};
  }

  // Escape in scrot: "cancelled". scrot takes the keyboard a moment after
  // the pointer, and a key that comes before goes elsewhere, so it is
  // repeated until scrot answers.
  void escape(Process& agent) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      input.chord({}, XK_Escape);
      if (auto event = nextEvent(agent, 250ms)) {
        EXPECT_EQ(*event, (Json{{"event", "cancelled"}}));
        return;
      }
    }
    ADD_FAILURE() << "Escape never reached scrot";
  }

  void endCleanly(Process& agent) {
    agent.closeStdin();
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(agent.pendingOutput(), "");
    EXPECT_EQ(agent.errors(), "");
  }
};

TEST_F(Capture, PressThenDragOnTheRightMonitor) {
  auto agent = watch(dir.path());
  press();
  expectPickerOpen(*agent);
  Box area{1600, 100, 200, 150};
  auto event = dragAndCapture(*agent, area);
  expectCaptured(event, dir.path(), area, monitorRecord("right"));
  EXPECT_EQ(listDir(dir.path()).size(), 1u);
  endCleanly(*agent);
}

TEST_F(Capture, CommandsAndPressesGetFreshPathsJoinedWithOneSlash) {
  // A trailing "/" on the folder is not doubled.
  auto agent = watch(dir.path() + "/");
  std::set<std::string> paths;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1)
      press();
    else
      agent->write("capture\n");
    expectPickerOpen(*agent);
    Box area{100 + round * 40, 300, 120, 90};
    auto event = dragAndCapture(*agent, area);
    expectCaptured(event, dir.path(), area, monitorRecord("left"));
    paths.insert(event.value("path", ""));
  }
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(listDir(dir.path()).size(), 3u);
  endCleanly(*agent);
}

TEST_F(Capture, EscapeCancelsWithoutAFile) {
  auto agent = watch(dir.path());
  press();
  expectPickerOpen(*agent);
  escape(*agent);
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, AUniformAreaIsBlankAndItsFileRemoved) {
  auto agent = watch(dir.path());
  press();
  expectPickerOpen(*agent);
  input.drag(kUniform.x + 20, kUniform.y + 20, kUniform.x + 220, kUniform.y + 170);
  expectEvent(*agent, "blank-detected", 10000ms);
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, AMissingFolderIsCancelled) {
  auto agent = watch(dir.file("missing"));
  agent->write("capture\n");
  expectPickerOpen(*agent);
  input.drag(200, 300, 300, 400);
  expectEvent(*agent, "cancelled", 10000ms);
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, RequestsDuringACaptureAreDropped) {
  auto agent = watch(dir.path());
  press();
  expectPickerOpen(*agent);
  agent->write("capture\ncapture\n");
  expectSilence(*agent);
  ASSERT_EQ(scrotChildren(agent->pid()).size(), 1u);
  Box area{300, 400, 100, 100};
  auto event = dragAndCapture(*agent, area);
  expectCaptured(event, dir.path(), area, monitorRecord("left"));
  expectSilence(*agent);
  EXPECT_EQ(listDir(dir.path()).size(), 1u);
  endCleanly(*agent);
}

TEST_F(Capture, APressDuringACaptureStartsNothing) {
  auto agent = watch(dir.path());
  press();
  expectPickerOpen(*agent);
  // Once scrot holds the keyboard the chord reaches scrot (which gives up
  // at any key) and not the shortcut; before that the shortcut fires and
  // the tool must drop it. Either way no second capture starts while the
  // first runs: the next line, if any, is the first one's outcome.
  press();
  auto event = nextEvent(*agent, 1000ms);
  if (event)
    EXPECT_EQ(*event, (Json{{"event", "cancelled"}}));
  else
    escape(*agent);
  // The tail of the chord may arrive after scrot let go of the keyboard; a
  // capture started then is a new, orderly one.
  if (auto next = nextEvent(*agent, 300ms)) {
    EXPECT_EQ(*next, (Json{{"event", "requested"}}));
    expectEvent(*agent, "picker-opened");
    ASSERT_TRUE(desk.waitForGrab(true));
    escape(*agent);
  }
  expectSilence(*agent);
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, SuspendedWatchDropsRequestsUntilResume) {
  auto agent = watch(dir.path(), "--watch-disabled");
  press();
  agent->write("capture\n");
  expectSilence(*agent);
  EXPECT_TRUE(scrotChildren(agent->pid()).empty());

  agent->write("resume\ncapture\n");
  expectPickerOpen(*agent);
  auto scrot = scrotChildren(agent->pid());
  ASSERT_EQ(scrot.size(), 1u);
  // "suspend" ends the running capture as cancelled.
  agent->write("suspend\n");
  expectEvent(*agent, "cancelled");
  EXPECT_TRUE(eventually([&] { return gone(scrot[0]); }, 2000ms));
  EXPECT_TRUE(desk.waitForGrab(false, 2000ms));

  agent->write("capture\n");
  press();
  expectSilence(*agent);
  agent->write("resume\n");
  expectSilence(*agent, 100ms);
  press();
  expectPickerOpen(*agent);
  escape(*agent);
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, OnlyExactCommandLinesCount) {
  auto agent = watch(dir.path());
  agent->write("capture \nCapture\n capture\n\ncapture\t\nCAPTURE\ncapturex\nsuspend \n");
  expectSilence(*agent);
  agent->write("capture\r\n");
  expectPickerOpen(*agent);
  escape(*agent);
  // "resume\r\n" counts too, after "suspend\r\n".
  agent->write("suspend\r\ncapture\n");
  expectSilence(*agent);
  agent->write("resume\r\ncapture\n");
  expectPickerOpen(*agent);
  escape(*agent);
  endCleanly(*agent);
}

// Signal 15 and the end of standard input while scrot is on screen: scrot
// and its private folder are gone, the status is 0, nothing is reported.
TEST_F(Capture, OrderlyEndsStopTheRunningCapture) {
  struct Case {
    const char* name;
    std::function<void(Process&)> end;
  } cases[] = {
      {"signal 15", [](Process& agent) { agent.signal(SIGTERM); }},
      {"end of input", [](Process& agent) { agent.closeStdin(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto agent = watch(dir.path());
    press();
    expectPickerOpen(*agent);
    auto scrot = scrotChildren(agent->pid());
    ASSERT_EQ(scrot.size(), 1u);
    auto args = commandLine(scrot[0]);
    ASSERT_FALSE(args.empty());
    std::string workFile = args.back();
    EXPECT_EQ(args.front(), "/usr/bin/scrot");
    EXPECT_NE(workFile.find(dir.path()), 0u) << "scrot must never see the caller's path";
    c.end(*agent);
    EXPECT_EQ(agent->wait(1000ms), 0);
    EXPECT_EQ(agent->readAll(1000ms), "");
    EXPECT_EQ(agent->errors(), "");
    EXPECT_TRUE(eventually([&] { return gone(scrot[0]); }, 2000ms));
    EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
    EXPECT_EQ(fileMode(workFile.substr(0, workFile.rfind('/'))), -1);
    EXPECT_TRUE(listDir(dir.path()).empty());
  }
}

TEST_F(Capture, OrderlyEndsWhileIdle) {
  auto agent = watch(dir.path());
  agent->signal(SIGTERM);
  EXPECT_EQ(agent->wait(1000ms), 0);
  EXPECT_EQ(agent->readAll(100ms), "");
}

// A burst of commands that starts and stops scrot faster than it can come
// up: every line is one whole record, captures never overlap, and no scrot
// is left behind.
TEST_F(Capture, ABurstOfCommandsKeepsCapturesInOrder) {
  auto agent = watch(dir.path());
  // scrot is stopped at every stage of its start, from not yet running to
  // holding the pointer.
  for (int round = 0; round < 15; ++round) {
    agent->write("capture\nsuspend\nresume\ncapture\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
  }
  agent->write("suspend\n");
  int started = 0;
  std::string expected = "requested";
  while (auto event = nextEvent(*agent, 500ms)) {
    std::string name = event->value("event", "");
    ASSERT_EQ(name, expected) << *event;
    if (name == "requested") {
      ++started;
      expected = "picker-opened";
    } else if (name == "picker-opened") {
      expected = "cancelled";
    } else {
      expected = "requested";
    }
  }
  EXPECT_EQ(expected, "requested") << "the last capture has no outcome";
  EXPECT_GE(started, 5);
  EXPECT_TRUE(eventually([&] { return scrotChildren(agent->pid()).empty(); }, 2000ms));
  EXPECT_TRUE(desk.waitForGrab(false, 2000ms));
  EXPECT_TRUE(listDir(dir.path()).empty());
  endCleanly(*agent);
}

TEST_F(Capture, TheEndOfInputRightAfterStartEndsTheWatch) {
  Process agent({kTool, "--watch", dir.path(), kShortcut}, desk.env(), std::string());
  expectEvent(agent, "ready");
  EXPECT_EQ(agent.wait(1000ms), 0);
  EXPECT_EQ(agent.readAll(100ms), "");
}

TEST_F(Capture, PercentAndDollarInTheFolderStayLiteral) {
  TempDir cwd;
  for (std::string name : {"a%d$HOME", "%s-$(id)-%%", "$USER %Y"}) {
    SCOPED_TRACE(name);
    std::string folder = dir.file(name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    Process agent({kTool, "--watch", folder, kShortcut}, desk.env(), std::nullopt, cwd.path());
    expectEvent(agent, "ready");
    agent.write("capture\n");
    expectPickerOpen(agent);
    Box area{500, 500, 80, 60};
    auto event = dragAndCapture(agent, area);
    expectCaptured(event, folder, area, monitorRecord("left"));
    EXPECT_EQ(listDir(folder).size(), 1u);
    endCleanly(agent);
  }
  // Nothing landed anywhere else: not beside the folders, not in the
  // working directory, not in the home folder's name.
  EXPECT_EQ(listDir(dir.path()).size(), 3u);
  EXPECT_TRUE(listDir(cwd.path()).empty());
}

TEST_F(Capture, AnEmptyFolderMeansTheWorkingDirectory) {
  Process agent({kTool, "--watch", "", kShortcut}, desk.env(), std::nullopt, dir.path());
  expectEvent(agent, "ready");
  agent.write("capture\n");
  expectPickerOpen(agent);
  input.drag(400, 400, 480, 460);
  auto event = nextEvent(agent, 10000ms);
  ASSERT_TRUE(event);
  std::string path = event->value("path", "");
  EXPECT_TRUE(isCaptureName(path)) << path;
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{path});
  EXPECT_EQ(pngSize(dir.file(path)), std::make_pair(80, 60));
  endCleanly(agent);
}

// scrot writes on /tmp; a folder on another file system gets a copy that
// is complete and owner-only, with no temporary file left beside it.
TEST_F(Capture, AFolderOnAnotherFileSystem) {
  char pattern[] = "/dev/shm/grab-e2e-XXXXXX";
  if (!mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm here";
  std::string folder = pattern;
  std::shared_ptr<void> cleanup(nullptr, [&](void*) { std::filesystem::remove_all(folder); });
  auto agent = watch(folder);
  agent->write("capture\n");
  expectPickerOpen(*agent);
  Box area{2100, 300, 150, 100};
  auto event = dragAndCapture(*agent, area);
  expectCaptured(event, folder, area, monitorRecord("right"));
  EXPECT_EQ(listDir(folder).size(), 1u);
  endCleanly(*agent);
}

TEST_F(Capture, OneShotCaptureIntoAnExactPath) {
  std::string path = dir.file("shot %d $HOME.png");
  Process agent({kTool, "--capture", path}, desk.env());
  expectPickerOpen(agent);
  Box area{2000, 200, 64, 48};
  auto event = dragAndCapture(agent, area);
  EXPECT_EQ(event,
            (Json{{"event", "captured"}, {"path", path}, {"origin", monitorRecord("right")}}));
  EXPECT_EQ(pngSize(path), std::make_pair(64, 48));
  EXPECT_EQ(fileMode(path), 0600);
  EXPECT_EQ(agent.wait(2000ms), 0);
  EXPECT_EQ(agent.pendingOutput(), "");
  EXPECT_EQ(agent.errors(), "");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"shot %d $HOME.png"});
}

TEST_F(Capture, OneShotCaptureEndsWithStatusZeroAfterEveryOtherOutcome) {
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> act;
    const char* outcome;
  } cases[] = {
      {"escape", dir.file("a.png"), nullptr, "cancelled"},
      {"missing folder", dir.file("none/a.png"), [&] { input.drag(200, 300, 300, 400); },
       "cancelled"},
      {"uniform", dir.file("b.png"),
       [&] { input.drag(kUniform.x + 10, kUniform.y + 10, kUniform.x + 110, kUniform.y + 110); },
       "blank-detected"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process agent({kTool, "--capture", c.path}, desk.env());
    expectPickerOpen(agent);
    if (c.act) {
      c.act();
      expectEvent(agent, c.outcome, 10000ms);
    } else {
      escape(agent);
    }
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(agent.pendingOutput(), "");
    EXPECT_EQ(agent.errors(), "");
  }
  EXPECT_TRUE(listDir(dir.path()).empty());
}

// A capture program that runs out of room (a full TMPDIR, here its file
// size limit) leaves a truncated file: a failed capture, reported as one.
TEST_F(Capture, ATruncatedFileIsAFailedCapture) {
  struct Case {
    bool watch;
    int status;
  } cases[] = {{false, 1}, {true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watch ? "watch" : "one-shot");
    std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=1000", "--", kTool};
    if (c.watch)
      argv.insert(argv.end(), {"--watch", dir.path(), kShortcut});
    else
      argv.insert(argv.end(), {"--capture", dir.file("shot.png")});
    Process agent(argv, desk.env());
    if (c.watch) {
      expectEvent(agent, "ready");
      agent.write("capture\n");
    }
    expectPickerOpen(agent);
    Box area{1500, 100, 600, 400};
    auto event = dragAndCapture(agent, area);
    EXPECT_EQ(event, (Json{{"event", "error"}}));
    if (c.watch) endCleanly(agent);
    EXPECT_EQ(agent.wait(2000ms), c.status);
    EXPECT_EQ(agent.pendingOutput(), "");
    EXPECT_EQ(agent.errors(), "");
    EXPECT_TRUE(listDir(dir.path()).empty());
  }
}

// A cancelled capture into a path that already holds something reports
// "cancelled" and leaves it alone: an old file is neither passed off as the
// new capture nor removed as blank, and a folder keeps its mode.
TEST_F(Capture, OneShotCaptureLeavesWhatWasThereBeforeAlone) {
  auto flatPixel = [](int, int) -> uint32_t { return 0x202020FF; };
  auto variedPixel = [](int x, int y) -> uint32_t {
    return (uint32_t(x * 9) << 24) | (uint32_t(y * 5) << 16) | 0x80FF;
  };
  writePng(dir.file("old-varied.png"), 40, 40, variedPixel);
  writePng(dir.file("old-flat.png"), 40, 40, flatPixel);
  ::chmod(dir.file("old-varied.png").c_str(), 0644);
  ASSERT_EQ(::mkdir(dir.file("folder.png").c_str(), 0755), 0);
  struct Case {
    std::string path;
    bool drag;
    int mode;
  } cases[] = {
      {dir.file("old-varied.png"), false, 0644},
      {dir.file("old-flat.png"), false, 0644},
      {dir.file("folder.png"), true, 0755},
      {dir.file("folder.png"), false, 0755},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path + (c.drag ? " drag" : " escape"));
    std::string before = readFile(c.path);
    Process agent({kTool, "--capture", c.path}, desk.env());
    expectPickerOpen(agent);
    if (c.drag) {
      input.drag(300, 300, 400, 400);
      expectEvent(agent, "cancelled", 10000ms);
    } else {
      escape(agent);
    }
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(fileMode(c.path) & 0777, c.mode);
    EXPECT_EQ(readFile(c.path), before);
  }
  // Replacing an old file with a real capture is fine.
  Process agent({kTool, "--capture", dir.file("old-flat.png")}, desk.env());
  expectPickerOpen(agent);
  input.drag(300, 300, 400, 350);
  auto event = nextEvent(agent, 10000ms);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value("event", ""), "captured");
  EXPECT_EQ(pngSize(dir.file("old-flat.png")), std::make_pair(100, 50));
  EXPECT_EQ(fileMode(dir.file("old-flat.png")), 0600);
  EXPECT_EQ(agent.wait(2000ms), 0);
}

// Where no capture program can be started: a private mount namespace in
// which the program's path is the null device.
std::vector<std::string> withoutCaptureProgram(std::vector<std::string> argv) {
  std::vector<std::string> wrapped = {
      "/usr/bin/unshare",
      "--mount",
      "--",
      "/bin/sh",
      "-c",
      "mount --bind /dev/null /usr/bin/scrot 2>/dev/null || exit 97; exec \"$@\"",
      "sh"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

TEST_F(Capture, ACaptureProgramThatCannotStartIsAnError) {
  auto probe = run(withoutCaptureProgram({"/bin/true"}));
  if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here";

  Process oneShot(withoutCaptureProgram({kTool, "--capture", dir.file("a.png")}), desk.env());
  expectEvent(oneShot, "requested");
  expectEvent(oneShot, "error");
  EXPECT_EQ(oneShot.wait(2000ms), 1);
  EXPECT_EQ(oneShot.pendingOutput(), "");
  EXPECT_EQ(oneShot.errors(), "");

  // The watch reports it and stays ready for the next request.
  Process agent(withoutCaptureProgram({kTool, "--watch", dir.path(), kShortcut}), desk.env());
  expectEvent(agent, "ready");
  for (int round = 0; round < 2; ++round) {
    agent.write("capture\n");
    expectEvent(agent, "requested");
    expectEvent(agent, "error");
  }
  agent.closeStdin();
  EXPECT_EQ(agent.wait(2000ms), 0);
  EXPECT_EQ(agent.errors(), "");
  EXPECT_TRUE(listDir(dir.path()).empty());
}

// The origin record names the monitor under the pointer where the drag
// ends, against the server's real monitors.
TEST_F(Capture, TheOriginFollowsThePointer) {
  struct Case {
    int x, y;
    const char* monitor;
  } cases[] = {
      {700, 700, "left"},
      {1439, 700, "left"},
      {1440, 700, "right"},
      {3000, 1000, "right"},
      {1000, 1060, "left"},
      {1440, 0, "right"},
      // Above the left monitor no monitor holds the pointer: the primary.
      {700, 100, "left"},
  };
  auto agent = watch(dir.path());
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    agent->write("capture\n");
    expectPickerOpen(*agent);
    // The drag ends at the point; near the top it goes upwards.
    int fromY = c.y >= 40 ? c.y - 40 : c.y + 40;
    input.drag(c.x - 60, fromY, c.x, c.y);
    auto event = nextEvent(*agent, 10000ms);
    ASSERT_TRUE(event);
    expectCaptured(*event, dir.path(), {c.x - 60, std::min(fromY, c.y), 60, 40},
                   monitorRecord(c.monitor));
  }
  endCleanly(*agent);
}

}  // namespace
}  // namespace grabtest
