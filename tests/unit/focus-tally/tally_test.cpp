// focus-tally's logic driven call by call over fakes of the desktop and the
// process.
#include "focus-tally/tally.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace et = platform::event_type;
using common::Record;
using focustally::FocusTally;

struct Exited {
  int code;
};
struct LoopRunning {};

class FakeMonitoring : public platform::InputMonitoring {
 public:
  std::vector<bool> answers{false};  // one per query; the last one repeats
  int queries = 0, requests = 0;
  bool preflight() override {
    size_t i = std::min<size_t>(queries++, answers.size() - 1);
    return answers[i];
  }
  void request() override { ++requests; }
};

class FakeTap : public platform::InputEventTap {
 public:
  bool creatable = true;
  bool enabled = false;
  uint64_t mask = 0;
  Callback callback;
  bool create(uint64_t m, Callback c) override {
    if (!creatable) return false;
    mask = m, callback = std::move(c);
    return true;
  }
  void enable() override { enabled = true; }
  // Events that were still on their way when the tick came.
  std::vector<uint32_t> late;
  void catchUp() override {
    for (uint32_t type : late) callback(type);
    late.clear();
  }
};

class FakeWorkspace : public platform::Workspace {
 public:
  std::optional<platform::RunningApplication> front;
  std::function<void()> onActivation;
  std::vector<std::string> reportedNames;
  std::optional<platform::RunningApplication> frontmostApplication() override { return front; }
  void observeActivations(std::function<void()> f) override { onActivation = std::move(f); }
  void reported(const platform::RunningApplication& app) override {
    reportedNames.push_back(app.localizedName.value_or(""));
  }
};

class FakePlatform : public focustally::Platform {
 public:
  FakeMonitoring monitoring;
  FakeTap tap;
  FakeWorkspace workspace_;
  bool tapAsked = false, workspaceAsked = false;
  platform::InputMonitoring& inputMonitoring() override { return monitoring; }
  platform::InputEventTap& eventTap() override {
    tapAsked = true;
    return tap;
  }
  platform::Workspace& workspace() override {
    workspaceAsked = true;
    return workspace_;
  }
};

class FakeHost : public focustally::Host {
 public:
  std::vector<Record> lines;
  std::chrono::milliseconds interval{};
  std::function<void()> tick;
  void emit(const Record& record) override { lines.push_back(record); }
  void exit(int code) override { throw Exited{code}; }
  void every(std::chrono::milliseconds i, std::function<void()> work) override {
    interval = i, tick = std::move(work);
  }
  void runLoop() override { throw LoopRunning{}; }
};

class Tally : public ::testing::Test {
 protected:
  // Runs start-up to the main loop (or the exit, whose code it returns).
  std::optional<int> start(std::vector<std::string> args = {}) {
    try {
      tally.run(args);
    } catch (const Exited& e) {
      return e.code;
    } catch (const LoopRunning&) {
    }
    return std::nullopt;
  }
  std::optional<int> tick() {
    try {
      host.tick();
    } catch (const Exited& e) {
      return e.code;
    }
    return std::nullopt;
  }
  std::optional<int> event(uint32_t type) {
    try {
      platform.tap.callback(type);
    } catch (const Exited& e) {
      return e.code;
    }
    return std::nullopt;
  }
  static Record counts(int64_t k, int64_t m) { return {{"k", k}, {"m", m}}; }
  static Record perm(const char* value) { return {{"perm", value}}; }

  FakePlatform platform;
  FakeHost host;
  FocusTally tally{platform, host};
};

TEST_F(Tally, TheMaskHoldsTheTwelveCountedTypes) {
  EXPECT_EQ(focustally::eventMask(focustally::countedTypes), 0x0E4004FEu);
  const uint32_t tooLarge[] = {64, 200, 3};
  EXPECT_EQ(focustally::eventMask(tooLarge), 1u << 3);
}

TEST_F(Tally, RequestAnywhereAsksOnlyWithoutThePermission) {
  const std::vector<std::vector<std::string>> vectors = {
      {"--request"}, {"x", "--request"}, {"--request", "--watch", "y"}, {"--request", "--request"}};
  for (bool granted : {false, true}) {
    for (const auto& args : vectors) {
      FakePlatform p;
      FakeHost h;
      FocusTally t(p, h);
      p.monitoring.answers = {granted};
      std::optional<int> code;
      try {
        t.run(args);
      } catch (const Exited& e) {
        code = e.code;
      }
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(h.lines.empty());
      EXPECT_EQ(p.monitoring.queries, 1);
      EXPECT_EQ(p.monitoring.requests, granted ? 0 : 1);
      EXPECT_FALSE(p.tapAsked || p.workspaceAsked);
    }
  }
}

TEST_F(Tally, WithThePermissionGrantedComesBeforeTheFrontmostReport) {
  platform.monitoring.answers = {true};
  platform.workspace_.front = platform::RunningApplication{"Files", "org.gnome.Nautilus"};
  EXPECT_EQ(start({"--other", "args"}), std::nullopt);
  EXPECT_TRUE(tally.allowed && tally.tapRef && platform.tap.enabled);
  EXPECT_EQ(platform.tap.mask, 0x0E4004FEu);
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0], perm("input-granted"));
  EXPECT_EQ(host.lines[1], (Record{{"app", "Files"}, {"bundle", "org.gnome.Nautilus"}}));
  EXPECT_EQ(host.interval, std::chrono::milliseconds(1000));
}

TEST_F(Tally, ATapThatCannotBeMadeEndsTheTool) {
  platform.monitoring.answers = {true};
  platform.tap.creatable = false;
  EXPECT_EQ(start(), 0);
  EXPECT_EQ(host.lines, std::vector<Record>{perm("input-denied")});
  EXPECT_FALSE(platform.workspaceAsked);
}

TEST_F(Tally, CountsEachTypeIntoItsCounterAndResetsOnEveryTick) {
  platform.monitoring.answers = {true};
  start();
  host.lines.clear();
  for (uint32_t type : focustally::countedTypes) event(type);
  event(et::keyDown);
  EXPECT_EQ(tick(), std::nullopt);
  EXPECT_EQ(tick(), std::nullopt);
  EXPECT_EQ(host.lines, (std::vector<Record>{counts(2, 11), counts(0, 0)}));
  // With the permission granted at start the query is not repeated.
  EXPECT_EQ(platform.monitoring.queries, 1);
}

TEST_F(Tally, EventsStillOnTheirWayCountInTheTickThatCollectsThem) {
  platform.monitoring.answers = {true};
  start();
  host.lines.clear();
  event(et::keyDown);
  platform.tap.late = {et::keyDown, et::leftMouseDown, et::leftMouseUp};
  tick();
  tick();
  EXPECT_EQ(host.lines, (std::vector<Record>{counts(2, 2), counts(0, 0)}));
}

TEST_F(Tally, CountersStopAtTheLimitAndStartAgainAfterTheTick) {
  platform.monitoring.answers = {true};
  start();
  host.lines.clear();
  for (int i = 0; i < 100'001; ++i) event(et::mouseMoved);
  for (int i = 0; i < 100'005; ++i) event(et::keyDown);
  tick();
  event(et::scrollWheel);
  tick();
  EXPECT_EQ(host.lines, (std::vector<Record>{counts(100'000, 100'000), counts(0, 1)}));
}

TEST_F(Tally, EitherDisabledNoticeEndsTheTool) {
  for (uint32_t notice : {et::tapDisabledByTimeout, et::tapDisabledByUserInput}) {
    FakePlatform p;
    FakeHost h;
    FocusTally t(p, h);
    p.monitoring.answers = {true};
    try {
      t.run({});
    } catch (const LoopRunning&) {
    }
    std::optional<int> code;
    try {
      p.tap.callback(notice);
    } catch (const Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.lines.back(), perm("input-denied"));
    EXPECT_EQ(t.keyboard + t.mouse, 0);
  }
}

TEST_F(Tally, WithoutThePermissionItReportsZerosUntilItIsGranted) {
  platform.monitoring.answers = {false, false, false, true};
  platform.workspace_.front = platform::RunningApplication{"Gamma", std::nullopt};
  EXPECT_EQ(start(), std::nullopt);
  EXPECT_FALSE(platform.tapAsked);
  EXPECT_EQ(tick(), std::nullopt);
  EXPECT_EQ(tick(), std::nullopt);
  EXPECT_EQ(tick(), 0);
  EXPECT_EQ(host.lines,
            (std::vector<Record>{perm("input-denied"), Record{{"app", "Gamma"}, {"bundle", ""}},
                                 counts(0, 0), counts(0, 0), perm("input-ready")}));
}

TEST_F(Tally, FrontmostReports) {
  platform.monitoring.answers = {true};
  start();  // nothing frontmost: no report
  EXPECT_EQ(host.lines, std::vector<Record>{perm("input-granted")});
  platform.workspace_.front = platform::RunningApplication{std::nullopt, std::nullopt};
  platform.workspace_.onActivation();
  platform.workspace_.front = platform::RunningApplication{"Alpha", "alpha"};
  platform.workspace_.onActivation();
  platform.workspace_.onActivation();  // the same application once more
  EXPECT_EQ(host.lines,
            (std::vector<Record>{perm("input-granted"), Record{{"app", ""}, {"bundle", ""}},
                                 Record{{"app", "Alpha"}, {"bundle", "alpha"}},
                                 Record{{"app", "Alpha"}, {"bundle", "alpha"}}}));
}

// An application counts as reported only once its line is written: a name
// that cannot go into an event line leaves the last report standing.
TEST_F(Tally, AnApplicationIsReportedOnlyOnceItsLineIsWritten) {
  platform.monitoring.answers = {true};
  start();
  platform.workspace_.front = platform::RunningApplication{"Alpha", "alpha"};
  platform.workspace_.onActivation();
  platform.workspace_.front = platform::RunningApplication{"caf\xE9", ""};
  platform.workspace_.onActivation();
  EXPECT_EQ(host.lines, (std::vector<Record>{perm("input-granted"),
                                             Record{{"app", "Alpha"}, {"bundle", "alpha"}}}));
  EXPECT_EQ(platform.workspace_.reportedNames, std::vector<std::string>{"Alpha"});
}

TEST_F(Tally, ALostDisplayEndsTheToolInEitherState) {
  for (bool granted : {false, true}) {
    FakePlatform p;
    FakeHost h;
    FocusTally t(p, h);
    p.monitoring.answers = {granted};
    try {
      t.run({});
    } catch (const LoopRunning&) {
    }
    std::optional<int> code;
    try {
      t.displayLost();
    } catch (const Exited& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(h.lines.back(), perm("input-denied"));
  }
}

}  // namespace
