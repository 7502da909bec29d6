#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "fakes.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/process.h"

namespace {

using grabtest::ending;
using testsupport::Rgba;
using Events = std::vector<std::string>;

class Watch : public ::testing::Test {
 protected:
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent{platform, host};
  testsupport::TempDir dir;

  void SetUp() override {
    platform.screensFake.list = {{{0, 0, 800, 600}, 5}};
    platform.screensFake.mouse = {10, 10};
  }
  int start(const std::string& mode = "--watch") {
    return ending([&] { agent.run({mode, dir.path(), "CommandOrControl+Shift+A"}); });
  }
  // Lets the capture program "end", leaving the given file content (or none).
  int finishCapture(const std::vector<uint8_t>* content) {
    if (content) testsupport::writeBytes(platform.tool.launched.back(), *content);
    platform.tool.running = false;
    platform.tool.onEnd();
    return 0;
  }
  static std::vector<uint8_t> varied() {
    return testsupport::pngBytes(40, 30, [](uint32_t x, uint32_t y) {
      return Rgba{uint8_t(x * 6), uint8_t(y * 8), 90, 255};
    });
  }
};

TEST_F(Watch, RefusedRegistrationSaysSoAndEndsWithThree) {
  platform.keys.result = 3;
  EXPECT_EQ(start(), 3);
  EXPECT_EQ(host.events(), Events{"refused"});
  platform.keys.result = 3;
  grabtest::FakeHost probeHost;
  grab::GrabAgent probe(platform, probeHost);
  EXPECT_EQ(ending([&] { probe.run({"--probe", "/x", "Control+A"}); }), 3);
  EXPECT_EQ(probeHost.events(), Events{"refused"});
}

TEST_F(Watch, ProbeOfAFreeShortcutUndoesItAndStaysSilent) {
  EXPECT_EQ(ending([&] { agent.run({"--probe", "/x", "Alt+Space"}); }), 0);
  EXPECT_TRUE(host.lines.empty());
  EXPECT_FALSE(platform.keys.registered);
  EXPECT_EQ(platform.keys.keyCode, 49u);
  EXPECT_EQ(platform.keys.modifiers, 0x0800u);
}

TEST_F(Watch, ProbeNeverRegisters) {
  platform.keys.answerLater = true;
  EXPECT_EQ(ending([&] { agent.run({"--probe", "/x", "Control+Shift+A"}); }), 0);
  EXPECT_EQ(platform.keys.probes, 1);
  EXPECT_FALSE(platform.keys.onResult) << "a probe must not register (it may ask the user)";
  EXPECT_TRUE(host.lines.empty());
}

// A desktop that asks the user before it answers the registration.
TEST_F(Watch, ALaterAnswerDecidesBetweenReadyAndRefused) {
  platform.keys.answerLater = true;
  {
    SCOPED_TRACE("granted: commands read meanwhile are served after ready, in order");
    EXPECT_EQ(start("--watch-disabled"), -1);
    EXPECT_TRUE(host.lines.empty());
    ASSERT_TRUE(host.onLine && host.termination);
    host.onLine("resume");
    host.onLine("capture");
    EXPECT_TRUE(host.lines.empty());
    EXPECT_TRUE(platform.tool.launched.empty());
    platform.keys.answer(0);
    EXPECT_EQ(host.events(), (Events{"ready", "requested", "picker-opened"}));
    EXPECT_TRUE(agent.hotKey);
  }
  {
    SCOPED_TRACE("refused: no capture, status 3");
    grabtest::FakePlatform later;
    later.keys.answerLater = true;
    grabtest::FakeHost laterHost;
    grab::GrabAgent refusing(later, laterHost);
    EXPECT_EQ(ending([&] { refusing.run({"--watch", dir.path(), "Control+Shift+A"}); }), -1);
    laterHost.onLine("capture");
    EXPECT_EQ(ending([&] { later.keys.answer(3); }), 3);
    EXPECT_EQ(laterHost.events(), Events{"refused"});
    EXPECT_TRUE(later.tool.launched.empty());
  }
  {
    SCOPED_TRACE("the end of input before the answer ends the tool");
    grabtest::FakePlatform later;
    later.keys.answerLater = true;
    grabtest::FakeHost laterHost;
    grab::GrabAgent ending2(later, laterHost);
    EXPECT_EQ(ending([&] { ending2.run({"--watch", dir.path(), "Control+Shift+A"}); }), -1);
    EXPECT_EQ(ending([&] { laterHost.onEnd(); }), 0);
    EXPECT_TRUE(laterHost.lines.empty());
  }
}

TEST_F(Watch, ReadyThenAPressCapturesIntoAFreshPath) {
  EXPECT_EQ(start(), -1);
  EXPECT_EQ(host.events(), Events{"ready"});
  ASSERT_TRUE(host.termination && host.onLine && host.onEnd);
  platform.keys.onPress();
  EXPECT_EQ(host.events(), (Events{"ready", "requested", "picker-opened"}));
  ASSERT_EQ(platform.tool.launched.size(), 1u);
  const std::regex name(".*/Screenshot-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.png");
  EXPECT_TRUE(std::regex_match(platform.tool.launched[0], name)) << platform.tool.launched[0];
  EXPECT_EQ(platform.tool.launched[0].rfind(dir.path() + "/Screenshot-", 0), 0u);

  // Presses and commands during the capture write nothing.
  platform.keys.onPress();
  host.onLine("capture");
  EXPECT_EQ(host.lines.size(), 3u);
  EXPECT_EQ(platform.tool.launched.size(), 1u);

  auto png = varied();
  finishCapture(&png);
  ASSERT_EQ(host.lines.size(), 4u);
  const auto& captured = host.lines[3];
  EXPECT_EQ(captured["event"], "captured");
  EXPECT_EQ(captured["path"], platform.tool.launched[0]);
  EXPECT_EQ(captured["origin"],
            (common::Record{{"x", 0.0}, {"y", 0.0}, {"width", 800.0}, {"height", 600.0}, {"displayId", 5}}));
  struct stat st {};
  ASSERT_EQ(stat(platform.tool.launched[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  host.onLine("capture");
  EXPECT_EQ(platform.tool.launched.size(), 2u);
  EXPECT_NE(platform.tool.launched[0], platform.tool.launched[1]);
}

TEST_F(Watch, EachEndOfACaptureIsJudged) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> file;
    bool permissionAtEnd;
    const char* event;
    bool fileRemains;
  };
  auto uniform = testsupport::pngBytes(50, 50, [](uint32_t, uint32_t) { return Rgba{7, 7, 7, 255}; });
  auto truncated = varied();
  truncated.resize(truncated.size() / 2);
  const Case cases[] = {
      {"no file", std::nullopt, true, "cancelled", false},
      {"readable file", varied(), true, "captured", true},
      {"uniform file", uniform, true, "blank-detected", false},
      // What does not decode to its end (the capture program ran out of
      // room) is a failed capture, not a blank one.
      {"garbage file", std::vector<uint8_t>{1, 2, 3}, true, "error", false},
      {"truncated file", truncated, true, "error", false},
      {"permission gone", varied(), false, "permission", false},
  };
  start();
  for (const auto& c : cases) {
    host.lines.clear();
    platform.recording.granted = true;
    host.onLine("capture");
    ASSERT_EQ(host.events(), (Events{"requested", "picker-opened"})) << c.name;
    platform.recording.granted = c.permissionAtEnd;
    finishCapture(c.file ? &*c.file : nullptr);
    EXPECT_EQ(host.events().back(), c.event) << c.name;
    EXPECT_EQ(std::filesystem::exists(platform.tool.launched.back()), c.fileRemains) << c.name;
    EXPECT_FALSE(agent.picker);
  }
}

TEST_F(Watch, SuspendDropsRequestsUntilResumeAndStopsARunningCapture) {
  start("--watch-disabled");
  platform.keys.onPress();
  host.onLine("capture");
  EXPECT_EQ(host.events(), Events{"ready"});
  host.onLine("resume");
  host.onLine("capture ");
  host.onLine("Capture");
  EXPECT_EQ(host.events(), Events{"ready"});
  host.onLine("capture");
  EXPECT_EQ(host.events(), (Events{"ready", "requested", "picker-opened"}));
  host.onLine("suspend");
  EXPECT_EQ(platform.tool.terminations, 1);
  finishCapture(nullptr);  // the terminated program leaves no file
  EXPECT_EQ(host.events().back(), "cancelled");
  host.onLine("capture");
  EXPECT_EQ(host.events().back(), "cancelled");
}

TEST_F(Watch, TerminationAndEndOfInputStopTheCaptureAndExitZeroSilently) {
  for (int which = 0; which < 2; ++which) {
    grabtest::FakePlatform p;
    grabtest::FakeHost h;
    grab::GrabAgent a(p, h);
    ending([&] { a.run({"--watch", dir.path(), "Control+A"}); });
    h.onLine("capture");
    size_t before = h.lines.size();
    EXPECT_EQ(ending([&] { which ? h.termination() : h.onEnd(); }), 0);
    EXPECT_EQ(p.tool.waitedTerminations, 1);
    EXPECT_EQ(h.lines.size(), before);
  }
}

TEST_F(Watch, CapturePathJoinsWithExactlyOneSlash) {
  struct Case {
    std::string folder, prefix;
  };
  const Case cases[] = {
      {"", "Screenshot-"},          {"/tmp", "/tmp/Screenshot-"},
      {"/tmp/", "/tmp/Screenshot-"}, {"/tmp//", "/tmp/Screenshot-"},
      {"/", "/Screenshot-"},         {"rel/dir", "rel/dir/Screenshot-"},
  };
  for (const auto& c : cases) {
    agent.folder = c.folder;
    auto path = agent.capturePath();
    EXPECT_EQ(path.rfind(c.prefix, 0), 0u) << c.folder << " -> " << path;
    EXPECT_EQ(path.size(), c.prefix.size() + 36 + 4) << path;
  }
}

TEST(OneShotCapture, StatusIsOneOnlyAfterError) {
  struct Case {
    const char* name;
    bool granted, canLaunch;
    Events events;
    int status;
  };
  const Case cases[] = {
      {"launch fails", true, false, {"requested", "error"}, 1},
      {"no permission", false, true, {"requested", "permission"}, 0},
  };
  for (const auto& c : cases) {
    grabtest::FakePlatform platform;
    platform.recording.granted = c.granted;
    platform.tool.canLaunch = c.canLaunch;
    grabtest::FakeHost host;
    grab::GrabAgent agent(platform, host);
    EXPECT_EQ(ending([&] { agent.run({"--capture", "/tmp/x.png"}); }), c.status) << c.name;
    EXPECT_EQ(host.events(), c.events) << c.name;
    EXPECT_FALSE(agent.picker);
  }

  // A started capture ends the process with its outcome.
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent(platform, host);
  EXPECT_EQ(ending([&] { agent.run({"--capture", "/nonexistent/dir/x.png"}); }), -1);
  EXPECT_EQ(host.events(), (Events{"requested", "picker-opened"}));
  EXPECT_EQ(ending([&] { platform.tool.onEnd(); }), 0);
  EXPECT_EQ(host.events().back(), "cancelled");
}

// The termination signal during a one-shot capture ends the capture program
// (and so its private folder) before the tool dies of the signal.
TEST(OneShotCapture, TerminationEndsTheCaptureProgramFirst) {
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent(platform, host);
  EXPECT_EQ(ending([&] { agent.run({"--capture", "/tmp/x.png"}); }), -1);
  ASSERT_TRUE(host.termination) << "the signal must be routed before the capture starts";
  EXPECT_EQ(ending([&] { host.termination(); }), grabtest::kDiedOfTermination);
  EXPECT_EQ(platform.tool.waitedTerminations, 1);
  EXPECT_EQ(host.events(), (Events{"requested", "picker-opened"}));
}

}  // namespace
