// buzz-cue's logic over fake settings, devices and performer: the decision
// tables of the availability line, the request rules and the timing of taps.
#include "buzz-cue/buzz_cue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "buzz-cue/report.h"
#include "buzz-cue/request_reader.h"
#include "buzz-cue/requests.h"

namespace {

using platform::DesktopSetting;
using platform::HapticPattern;
using platform::MultitouchDevice;
using platform::SettingValue;
using Kind = SettingValue::Kind;
using Clock = std::chrono::steady_clock;

// Only eventSounds gets the prepared values. Another key reads as an empty SettingValue, just like
// a setting found nowhere, so logic that asked for the wrong key would fail the table below.
class FakeSettings : public platform::DesktopSettings {
 public:
  SettingValue standardValue, suiteValue;
  // Counts calls whatever the key, so a test can tell that the suite was not asked at all, not
  // merely that its value lost.
  int suiteReads = 0;
  SettingValue standard(DesktopSetting key) override {
    return key == DesktopSetting::eventSounds ? standardValue : SettingValue{};
  }
  SettingValue suite(DesktopSetting key) override {
    ++suiteReads;
    return key == DesktopSetting::eventSounds ? suiteValue : SettingValue{};
  }
};

class FakeDevices : public platform::MultitouchDevices {
 public:
  // nullopt stands for a listing that failed, an empty vector for one that worked and found
  // nothing. The default is the empty one, so tests about settings see haptics as false.
  std::optional<std::vector<MultitouchDevice>> devices = std::vector<MultitouchDevice>{};
  int lists = 0;
  std::optional<std::vector<MultitouchDevice>> list() override {
    ++lists;
    return devices;
  }
};

class FakePerformer : public platform::HapticPerformer {
 public:
  struct Tap {
    HapticPattern pattern;
    // A steady clock, because a test subtracts these times and a wall clock could be set back in
    // between.
    Clock::time_point at;
  };
  std::vector<Tap> taps;
  void perform(HapticPattern pattern) override { taps.push_back({pattern, Clock::now()}); }
  std::vector<HapticPattern> patterns() const {
    std::vector<HapticPattern> out;
    for (auto& t : taps) out.push_back(t.pattern);
    return out;
  }
};

SettingValue value(Kind kind, std::int64_t number = 0) { return {kind, number}; }

TEST(Availability, UiSoundsFromTheStandardSettingThenTheSuite) {
  struct Case {
    const char* what;
    SettingValue standard, suite;
    bool uiSounds;
    bool suiteAsked;
  };
  // The first setting found decides. Numbers and booleans are on unless they are 0, so -3 is on,
  // and a value of another kind is on whatever it holds. With nothing in either place the answer
  // is also on.
  const Case cases[] = {
      {"nowhere", {}, {}, true, true},
      {"standard 0 wins over suite 1", value(Kind::number, 0), value(Kind::boolean, 1), false,
       false},
      {"standard 1 wins over suite false", value(Kind::number, 1), value(Kind::boolean, 0), true,
       false},
      {"any non-zero number is on", value(Kind::number, -3), {}, true, false},
      {"standard boolean false", value(Kind::boolean, 0), {}, false, false},
      {"a text standard value is found: on, suite not asked", value(Kind::other),
       value(Kind::boolean, 0), true, false},
      {"suite false when the standard has nothing", {}, value(Kind::boolean, 0), false, true},
      {"suite number 0", {}, value(Kind::number, 0), false, true},
      {"a text suite value is on", {}, value(Kind::other), true, true},
  };
  for (const auto& c : cases) {
    FakeSettings settings;
    settings.standardValue = c.standard;
    settings.suiteValue = c.suite;
    FakeDevices devices;
    auto line = buzz::availability(settings, devices);
    // The whole record is compared, so an added or renamed field fails here too. haptics is false
    // because the fake lists no devices.
    EXPECT_EQ(line, common::Record({{"uiSounds", c.uiSounds}, {"haptics", false}})) << c.what;
    EXPECT_EQ(settings.suiteReads > 0, c.suiteAsked) << c.what;
  }
}

TEST(Availability, HapticsFromTheTouchpads) {
  struct Case {
    const char* what;
    std::optional<std::vector<MultitouchDevice>> devices;
    bool haptics;
  };
  // A device that states whether it is haptic is believed over its name, which is why a "Magic
  // Trackpad" saying false does not count. The name matters only when the device tells nothing,
  // and then it must contain "trackpad" in any letter case; "Touchpad" is not enough. One device
  // that counts is enough, wherever it stands in the list.
  const Case cases[] = {
      {"listing failed", std::nullopt, false},
      {"no devices", std::vector<MultitouchDevice>{}, false},
      {"says it is haptic", std::vector<MultitouchDevice>{{true, "Touchpad"}}, true},
      {"says it is not, whatever its name",
       std::vector<MultitouchDevice>{{false, "Magic Trackpad"}}, false},
      {"tells nothing, named in mixed case", std::vector<MultitouchDevice>{{{}, "USB TrackPad"}},
       true},
      {"tells nothing, other name", std::vector<MultitouchDevice>{{{}, "ELAN Touchpad"}}, false},
      {"tells nothing, no name", std::vector<MultitouchDevice>{{{}, {}}}, false},
      {"first counts, second not",
       std::vector<MultitouchDevice>{{true, "A"}, {false, "B trackpad"}}, true},
      {"second counts", std::vector<MultitouchDevice>{{{}, "A"}, {{}, "trackpad"}}, true},
  };
  for (const auto& c : cases) {
    FakeDevices devices;
    devices.devices = c.devices;
    EXPECT_EQ(buzz::trackpadAvailable(devices), c.haptics) << c.what;
  }
}

TEST(Requests, FieldRules) {
  struct Case {
    const char* line;
    std::optional<HapticPattern> pattern;
    bool twice;
  };
  // Empty fields are dropped before the rest are judged: the first one left must be a pattern
  // name, matched exactly, and "twice" counts only as the last one. So ":alignment:twice:" leaves
  // alignment and twice and taps twice, while "alignment:twice:x" ends in x and taps once. Fields
  // in between, like "soft", are ignored.
  const Case cases[] = {
      {"alignment", HapticPattern::alignment, false},
      {"levelChange:twice", HapticPattern::levelChange, true},
      {"generic:soft:twice", HapticPattern::generic, true},
      {"alignment:twice:x", HapticPattern::alignment, false},
      {"alignment::twice", HapticPattern::alignment, true},
      {":alignment:twice:", HapticPattern::alignment, true},
      {"::generic", HapticPattern::generic, false},
      {"generic", HapticPattern::generic, false},
      {"generic:Twice", HapticPattern::generic, false},
      {"twice", std::nullopt, false},
      {"Alignment", std::nullopt, false},
      {"alignment ", std::nullopt, false},
      {"alignment\r", std::nullopt, false},  // the reader takes "\r\n" off, not a lone "\r"
      {"", std::nullopt, false},
      {":::", std::nullopt, false},
      {"twice:alignment", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto parsed = buzz::parseRequest(c.line);
    // ASSERT leaves the test on a mismatch, so past the next line both optionals are known to hold
    // a value and may be dereferenced.
    ASSERT_EQ(parsed.has_value(), c.pattern.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->pattern, *c.pattern) << c.line;
    EXPECT_EQ(parsed->twice, c.twice) << c.line;
  }
}

// The tool on a real main queue with fakes around it.
class BuzzCueTest : public ::testing::Test {
 protected:
  BuzzCueTest()
      : cue(
            settings, devices, performer, queue,
            [this](const common::Record& r) { lines.push_back(r); },
            [this](int code) {
              exitCode = code;
              queue.stop();
            }) {}

  // Runs the queue for a while (or until the tool exits).
  void runFor(std::chrono::milliseconds span) {
    auto stop = queue.after(span, [this] { queue.stop(); });
    // Without this a second runFor in the same test would return at once and run nothing.
    queue.context().restart();  // after an earlier stop
    queue.run();
  }

  FakeSettings settings;
  FakeDevices devices;
  FakePerformer performer;
  common::MainQueue queue;
  std::vector<common::Record> lines;
  std::optional<int> exitCode;
  // Declared last on purpose: it is built from the members above and its callbacks write to lines
  // and exitCode, so they must be constructed before it and destroyed after it.
  buzz::BuzzCue cue;
};

TEST_F(BuzzCueTest, FirstLineAtStartThenOneEverySecondEvenWithoutChange) {
  cue.start();
  // The first line is written inside start() itself, as the queue has not run yet.
  ASSERT_EQ(lines.size(), 1u);
  devices.devices = std::vector<MultitouchDevice>{{true, "pad"}};
  // Long enough for the lines at 1 s and 2 s, with 300 ms to spare on one side and 700 ms on the
  // other, so a slow machine does not change the count.
  runFor(std::chrono::milliseconds(2300));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["haptics"], false);
  EXPECT_EQ(lines[1]["haptics"], true);
  EXPECT_EQ(lines[2], lines[1]);
  EXPECT_EQ(devices.lists, 3);  // nothing is cached
}

// Four requests are valid, and their first taps come at once in request order: levelChange,
// alignment, alignment, generic. Three of them ask for a second tap, which is generic whatever the
// first pattern was, so indexes 4 to 6 hold the delayed ones.
TEST_F(BuzzCueTest, TapsAndTheGenericSecondTap) {
  cue.request("levelChange:twice");
  cue.request("alignment:twice");
  cue.request("alignment");
  cue.request("twice");
  cue.request("Alignment");
  cue.request("generic:soft:twice");
  auto start = Clock::now();
  runFor(std::chrono::milliseconds(300));
  using P = HapticPattern;
  EXPECT_EQ(performer.patterns(), (std::vector<P>{P::levelChange, P::alignment, P::alignment,
                                                  P::generic, P::generic, P::generic, P::generic}));
  // The second taps wait for their delay instead of coming at once; the
  // queue's timer may fire a hair before a clock read after the requests.
  for (size_t i = 4; i < performer.taps.size(); ++i)
    EXPECT_GE(performer.taps[i].at - start, buzz::kSecondTapDelay * 3 / 4);
  EXPECT_TRUE(lines.empty());  // requests are never answered
}

TEST_F(BuzzCueTest, EndOfInputExitsAtOnceWithoutThePendingSecondTap) {
  cue.start();
  cue.request("alignment:twice");
  cue.inputEnded();
  // The queue never runs in this test, so the exit callback must have been called directly from
  // inputEnded(), while the second tap was still waiting for its timer.
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(performer.patterns(), std::vector<HapticPattern>{HapticPattern::alignment});
  EXPECT_EQ(lines.size(), 1u);
}


// A flood of requests is bounded: while the main queue is behind, requests
// beyond the backlog are dropped, not queued; once it has caught up they are
// taken again. Second taps are bounded alike.
TEST_F(BuzzCueTest, AFloodBeyondTheBacklogIsDropped) {
  std::vector<buzz::HapticRequest> played;
  bool ended = false;
  buzz::RequestReader reader(
      queue, [&](const buzz::HapticRequest& r) { played.push_back(r); }, [&] { ended = true; });
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += "alignment\n";
  // All 1000 lines arrive before the queue gets a chance to run, so nothing is taken off the
  // backlog while it fills.
  reader.feed(flood);
  runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(played.size(), buzz::kRequestBacklog);
  // "nonsense" is no request and must not reach the callback, hence exactly one more entry below.
  reader.feed("levelChange\nnonsense\n");
  runFor(std::chrono::milliseconds(20));
  ASSERT_EQ(played.size(), buzz::kRequestBacklog + 1);
  EXPECT_EQ(played.back().pattern, HapticPattern::levelChange);

  // This goes straight to the tool; the reader above only fills played and never reaches the
  // performer. The 100 first taps are performed at once, but no more than kRequestBacklog second
  // taps may wait at a time, so the total is 100 plus that bound instead of 200.
  for (int i = 0; i < 100; ++i) cue.play({HapticPattern::alignment, true});
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(performer.taps.size(), 100 + buzz::kRequestBacklog);
  EXPECT_FALSE(ended);
}

// The end of input is told at once, ahead of the requests still queued,
// and a last line without its newline is still a request.
TEST_F(BuzzCueTest, TheEndOfInputComesAheadOfQueuedRequests) {
  std::vector<buzz::HapticRequest> played;
  int ends = 0;
  buzz::RequestReader reader(
      queue, [&](const buzz::HapticRequest& r) { played.push_back(r); }, [&] { ++ends; });
  // A request line of more than 4 KiB is dropped whole.
  reader.feed("generic:" + std::string(4089, 'x') + "\n");
  // "alignment" has no newline, so it is held back until finish() hands it over.
  reader.feed("generic\nalignment");
  reader.finish();
  EXPECT_EQ(ends, 1);
  // The end was reported inside finish(), while both requests are still posted work that needs the
  // queue to run.
  EXPECT_TRUE(played.empty());
  runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(played.size(), 2u);
}

}  // namespace
