/*
 * Drives GrabAgent::run() with whole argument vectors and checks how each ends: the exit status,
 * or the loop starting, and the exact lines written. Arguments must match a mode in name and
 * count, and a mismatch ends with 2 and no output.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace {

using grabtest::ending;

struct ModeCase {
  std::vector<std::string> args;
  // As ending() returns it, so -1 means that the loop started.
  int status;
  std::vector<std::string> lines;  // serialized
};

TEST(ModeDispatch, EveryVectorEndsAsItsModeSays) {
  const ModeCase cases[] = {
      {{}, 2, {}},
      {{"--permission"}, 0, {R"({"granted":true})"}},
      {{"--permission", "x"}, 2, {}},
      {{"--request"}, 0, {R"({"granted":true})"}},
      {{"--request", "x"}, 2, {}},
      {{"--feedback"}, 2, {}},
      {{"--feedback", "{}"}, -1, {}},  // runs until its scheduled exit (feedback_test)
      {{"--feedback", "not json"}, -1, {}},
      {{"--validate"}, 2, {}},
      {{"--validate", "/nonexistent/file.png"}, 0, {R"({"readable":false})"}},
      {{"--validate", "a", "b"}, 2, {}},
      {{"--capture", "a", "b"}, 2, {}},
      {{"--capture"}, 2, {}},
      {{"--watch", "/tmp", "A"}, 2, {}},
      {{"--watch", "/tmp", "Shift+a"}, 2, {}},
      {{"--watch", "/tmp"}, 2, {}},
      {{"--watch", "/tmp", "Control+A", "x"}, 2, {}},
      {{"--Watch", "/tmp", "Control+A"}, 2, {}},
      {{"--probe", "/tmp", "Control+A"}, 0, {}},
      {{"--permission ", }, 2, {}},
      {{"-permission"}, 2, {}},
  };
  for (const auto& c : cases) {
    // New fakes for each vector, so that no line or state of one case reaches the next.
    grabtest::FakePlatform platform;
    grabtest::FakeHost host;
    grab::GrabAgent agent(platform, host);
    std::string joined;
    // Brackets show where an argument ends, as with the trailing space in "--permission ".
    for (auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(ending([&] { agent.run(c.args); }), c.status) << joined;
    std::vector<std::string> lines;
    for (auto& l : host.lines) lines.push_back(l.dump());
    EXPECT_EQ(lines, c.lines) << joined;
  }
}

// A denied permission is still a successful answer, status 0; with no portal present the "picker"
// key is left out.
TEST(ModeDispatch, PermissionAnswersTheCurrentStateWithoutPicker) {
  grabtest::FakePlatform platform;
  platform.recording.granted = false;
  grabtest::FakeHost host;
  grab::GrabAgent agent(platform, host);
  EXPECT_EQ(ending([&] { agent.run({"--permission"}); }), 0);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].dump(), R"({"granted":false})");
}

// Start-up in the disabled watch mode: suspended from the beginning, with the folder taken from
// the arguments and no sound created yet.
TEST(ModeDispatch, StartUpStateIsFresh) {
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent(platform, host);
  ending([&] { agent.run({"--watch-disabled", "/tmp", "Control+A"}); });
  EXPECT_EQ(agent.keys.size(), 73u);
  EXPECT_EQ(agent.shutter, 0u);
  EXPECT_FALSE(agent.oneShot);
  EXPECT_TRUE(agent.suspended);
  EXPECT_EQ(agent.folder, "/tmp");
  EXPECT_EQ(agent.args.size(), 3u);
}

}  // namespace
