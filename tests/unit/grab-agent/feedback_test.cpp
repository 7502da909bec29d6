/*
 * Checks what one run in feedback mode does: it makes a shutter sound, flashes a panel over the
 * requested area and ends the process after a fixed delay. Most tests start the agent on fakes
 * under ending(), which returns once the loop would run, and then read what the fakes recorded. No
 * time passes: scheduled work waits in FakeHost::delayed until a test or runDelayed() calls it,
 * and the end of a fade waits in the panel. The request parser and the easing curve are also
 * tested directly, without an agent.
 */
#include "grab-agent/feedback.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fakes.h"
#include "platform/ease_out.h"

namespace {

using grabtest::ending;
using platform::DesktopSetting;
using platform::SettingValue;

// The two screens of the examples: a 1440 x 900 primary and a 1920 x 1080
// screen to its right, bottoms aligned (bottom-left space).
void twoScreens(grabtest::FakePlatform& p, bool pointerOnSecond) {
  p.screensFake.list = {{{0, 0, 1440, 900}, 11u}, {{1440, 0, 1920, 1080}, 22u}};
  p.screensFake.main = p.screensFake.list.front();
  // Same screens in top-left space, measured down from the primary's top edge: the second one's y
  // is 900 - (0 + 1080) = -180.
  p.screensFake.displays = {{11, {0, 0, 1440, 900}}, {22, {1440, -180, 1920, 1080}}};
  // x 2000 lies within the second screen's 1440 to 3360, x 700 within the primary.
  p.screensFake.mouse = pointerOnSecond ? platform::Point{2000, 500} : platform::Point{700, 400};
}

// One feedback run on its own fakes, already started when the constructor returns. Members are
// built in the order they are declared, so platform and host must stay ahead of the agent that is
// constructed from them.
struct FeedbackRun {
  grabtest::FakePlatform platform;
  grabtest::FakeHost host;
  grab::GrabAgent agent{platform, host};
  int started = -2;

  explicit FeedbackRun(const std::string& json, bool pointerOnSecond = false, bool screens = true) {
    // The screens have to be in place before run(), which works out the panel's frame at once.
    // Without them the list, the main screen and the display bounds are all empty.
    if (screens) twoScreens(platform, pointerOnSecond);
    started = ending([&] { agent.run({"--feedback", json}); });
  }
  // Runs the work scheduled after a delay, in order of its delay; the exit
  // code if the process ended.
  int runDelayed() {
    // A copy, because the work may schedule more and so move the elements of host.delayed. Work
    // added that way is not run here.
    auto delayed = host.delayed;
    // Stable, so that work with equal delays keeps the order in which it was scheduled.
    std::stable_sort(delayed.begin(), delayed.end(),
                     [](auto& a, auto& b) { return a.delay < b.delay; });
    for (auto& d : delayed) {
      int code = ending([&] { d.work(); });
      // Work that returns normally gives -2 and the next one runs; an exit stops the rest, as it
      // would in a real process.
      if (code != -2) return code;
    }
    return -2;
  }
};

void expectRect(const platform::Rect& r, double x, double y, double w, double h,
                const std::string& what) {
  EXPECT_DOUBLE_EQ(r.x, x) << what;
  EXPECT_DOUBLE_EQ(r.y, y) << what;
  EXPECT_DOUBLE_EQ(r.width, w) << what;
  EXPECT_DOUBLE_EQ(r.height, h) << what;
}

// Each key is taken on its own: a number or boolean counts, and anything else, or a missing key,
// is replaced by that value of the screen under the pointer. The request is in top-left space and
// the panel's frame in bottom-left space, so y is flipped at the primary's top edge.
TEST(Feedback, PanelFrameFromTheRequestKeysOneByOne) {
  struct Case {
    std::string json;
    bool pointerOnSecond;
    platform::Rect frame;  // bottom-left space
  };
  // With the primary 900 high, the panel's y is 900 - y - height. The first case gives 900 - 50 -
  // 300 = 550; a size alone on the second screen takes y -180 and gives 900 + 180 - 300 = 780.
  // Negative sizes are passed on as they are: 900 + 100 + 60 = 1060. Key names are case-sensitive,
  // so "X" and "Width" count as missing.
  const Case cases[] = {
      {R"({"x":100,"y":50,"width":400,"height":300})", false, {100, 550, 400, 300}},
      {R"({})", false, {0, 0, 1440, 900}},
      // The second screen's origin record is x 1440, y -180, 1920 x 1080.
      {R"({})", true, {1440, 0, 1920, 1080}},
      {R"({"x":"100"})", false, {0, 0, 1440, 900}},
      {R"({"x":"100","y":"50","width":"400","height":"300"})", true, {1440, 0, 1920, 1080}},
      // Only a position: the size of the screen under the pointer.
      {R"({"x":100,"y":50})", false, {100, -50, 1440, 900}},
      {R"({"width":400,"height":300})", true, {1440, 780, 400, 300}},
      {R"({"x":true,"y":false,"width":400,"height":300})", false, {1, 600, 400, 300}},
      {R"({"x":10.5,"y":20.25,"width":0.5,"height":1.5})", false, {10.5, 878.25, 0.5, 1.5}},
      {R"({"x":null,"y":[1],"width":{"w":1},"height":300})", false, {0, 600, 1440, 300}},
      {R"({"x":-200,"y":-100,"width":-50,"height":-60})", false, {-200, 1060, -50, -60}},
      {R"({"X":100,"Width":400,"other":1})", false, {0, 0, 1440, 900}},
      // Not an object: the whole screen under the pointer.
      {R"(not json)", true, {1440, 0, 1920, 1080}},
      {R"([{"x":100}])", false, {0, 0, 1440, 900}},
      {R"(42)", false, {0, 0, 1440, 900}},
      {R"()", false, {0, 0, 1440, 900}},
      {R"({"x":100} trailing)", false, {0, 0, 1440, 900}},
  };
  for (const auto& c : cases) {
    FeedbackRun run(c.json, c.pointerOnSecond);
    EXPECT_EQ(run.started, -1) << c.json;  // the loop runs until the exit
    // Fatal on failure, since shown[0] would otherwise be read from an empty vector.
    ASSERT_EQ(run.platform.panel.shown.size(), 1u) << c.json;
    expectRect(run.platform.panel.shown[0], c.frame.x, c.frame.y, c.frame.width, c.frame.height,
               c.json);
    EXPECT_TRUE(run.host.lines.empty()) << c.json;
  }
}

// With no screen there is no top edge to flip at, so 0 takes its place: y 50 and height 300 give 0
// - 50 - 300 = -350.
TEST(Feedback, WithoutScreensMissingKeysAreZero) {
  FeedbackRun empty("{}", false, /*screens=*/false);
  ASSERT_EQ(empty.platform.panel.shown.size(), 1u);
  expectRect(empty.platform.panel.shown[0], 0, 0, 0, 0, "{}");
  FeedbackRun given(R"({"x":100,"y":50,"width":400,"height":300})", false, false);
  ASSERT_EQ(given.platform.panel.shown.size(), 1u);
  expectRect(given.platform.panel.shown[0], 100, -350, 400, 300, "given");
  EXPECT_EQ(given.runDelayed(), 0);
}

// The panel appears at alpha 0.12, fades to 0 in 180 ms and is ordered out when the fade reports
// its end. The process ends at 220 ms, 40 ms after the fade is due to finish.
TEST(Feedback, FlashStartsFaintFadesOutThenLeavesAndTheProcessEnds) {
  FeedbackRun run(R"({"x":100,"y":50,"width":400,"height":300})");
  auto& panel = run.platform.panel;
  EXPECT_DOUBLE_EQ(panel.startAlpha, 0.12);
  ASSERT_EQ(panel.fades.size(), 1u);
  EXPECT_DOUBLE_EQ(panel.fades[0].alpha, 0);
  EXPECT_EQ(panel.fades[0].duration, std::chrono::milliseconds(180));
  EXPECT_EQ(panel.orderedOut, 0);
  // Checked first because calling an empty std::function throws.
  ASSERT_TRUE(panel.fadeDone);
  panel.fadeDone();
  EXPECT_EQ(panel.orderedOut, 1);

  ASSERT_EQ(run.host.delayed.size(), 1u);
  EXPECT_EQ(run.host.delayed[0].delay, std::chrono::milliseconds(220));
  // The same end, also should the main thread never come back from the desktop.
  ASSERT_EQ(run.host.watchdogs.size(), 1u);
  EXPECT_EQ(run.host.watchdogs[0].delay, std::chrono::milliseconds(220));
  EXPECT_EQ(run.host.watchdogs[0].code, 0);
  EXPECT_EQ(run.runDelayed(), 0);
  EXPECT_TRUE(run.host.lines.empty());
}

// fadeDone is never called here, so an exit that depended on the fade would not come.
TEST(Feedback, ExitDoesNotWaitForTheFade) {
  FeedbackRun run("{}");
  EXPECT_EQ(run.runDelayed(), 0);
  EXPECT_EQ(run.platform.panel.orderedOut, 0);
}

// The standards map stands for the session's value and suites for GSettings. A session value that
// is set decides alone, even one of an unreadable kind, which counts as on; GSettings is asked
// when the session has none, and with neither set the answer is on.
TEST(Feedback, SoundAndPanelFollowTheDesktopSettings) {
  const SettingValue unset{}, on{SettingValue::Kind::number, 1}, off{SettingValue::Kind::number, 0},
      no{SettingValue::Kind::boolean, 0}, yes{SettingValue::Kind::boolean, 1},
      text{SettingValue::Kind::other, 0};
  struct Case {
    const char* what;
    SettingValue soundsStandard, soundsSuite, animationsStandard, animationsSuite;
    bool sound, panel;
  };
  const Case cases[] = {
      {"nothing set", unset, unset, unset, unset, true, true},
      {"sounds off in the session", off, unset, unset, unset, false, true},
      {"sounds off in GSettings only", unset, no, unset, unset, false, true},
      {"the session's on wins over GSettings", on, no, unset, unset, true, true},
      {"the session's off wins over GSettings", off, yes, unset, unset, false, true},
      {"a value of another kind counts as on", text, no, unset, unset, true, true},
      {"reduced motion in the session", unset, unset, off, unset, true, false},
      {"reduced motion in GSettings", unset, unset, unset, no, true, false},
      {"animations on in the session", unset, unset, on, no, true, true},
      {"both off", off, unset, unset, no, false, false},
  };
  for (const auto& c : cases) {
    grabtest::FakePlatform p;
    twoScreens(p, false);
    p.settings.standards = {{DesktopSetting::eventSounds, c.soundsStandard},
                            {DesktopSetting::animations, c.animationsStandard}};
    p.settings.suites = {{DesktopSetting::eventSounds, c.soundsSuite},
                         {DesktopSetting::animations, c.animationsSuite}};
    grabtest::FakeHost host;
    grab::GrabAgent agent(p, host);
    EXPECT_EQ(ending([&] { agent.run({"--feedback", "{}"}); }), -1) << c.what;
    // The sound is created even when sounds are off; the setting decides whether it is played. The
    // fake's id 7 must then turn up both in agent.shutter and in played.
    EXPECT_EQ(p.sounds.created, std::vector<std::string>{"screen-capture"}) << c.what;
    EXPECT_EQ(agent.shutter, 7u) << c.what;
    EXPECT_EQ(p.sounds.played, c.sound ? std::vector<uint32_t>{7} : std::vector<uint32_t>{})
        << c.what;
    EXPECT_EQ(p.panel.shown.size(), c.panel ? 1u : 0u) << c.what;
    // The end is scheduled whether or not anything was heard or seen; otherwise the helper would
    // stay in its loop.
    ASSERT_EQ(host.delayed.size(), 1u) << c.what;
    EXPECT_EQ(host.delayed[0].delay, std::chrono::milliseconds(220)) << c.what;
  }
}

// A sound id of 0 means creation failed, so play() must not be called with it.
TEST(Feedback, NoSoundMadeStillFlashes) {
  grabtest::FakePlatform p;
  twoScreens(p, false);
  p.sounds.next = 0;
  grabtest::FakeHost host;
  grab::GrabAgent agent(p, host);
  ending([&] { agent.run({"--feedback", "{}"}); });
  EXPECT_TRUE(p.sounds.played.empty());
  EXPECT_EQ(p.panel.shown.size(), 1u);
  ASSERT_EQ(host.delayed.size(), 1u);
}

// A panel that could not be shown must not be faded, but the sound and the scheduled exit do not
// depend on it.
TEST(Feedback, NoPanelShownMeansNoFadeButTheSameEnd) {
  grabtest::FakePlatform p;
  twoScreens(p, false);
  p.panel.canShow = false;
  grabtest::FakeHost host;
  grab::GrabAgent agent(p, host);
  ending([&] { agent.run({"--feedback", "{}"}); });
  EXPECT_TRUE(p.panel.fades.empty());
  EXPECT_EQ(p.sounds.played.size(), 1u);
  ASSERT_EQ(host.delayed.size(), 1u);
  int code = ending([&] { host.delayed[0].work(); });
  EXPECT_EQ(code, 0);
}

// Text that is not exactly one JSON object becomes an empty object, so later key lookups need no
// check of the type. A repeated key keeps its last value. The array nested 100000 deep has to be
// refused without exhausting the stack.
TEST(FeedbackRequest, OnlyAnObjectIsARequest) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "{}"},
      {R"({"x":1,"x":2})", R"({"x":2})"},
      {R"({"x":{"y":[1,2]}})", R"({"x":{"y":[1,2]}})"},
      {"[]", "{}"},
      {"null", "{}"},
      {"\"text\"", "{}"},
      {"", "{}"},
      {"{", "{}"},
      {"{} {}", "{}"},
      {"{\"x\":\"\xff\"}", "{}"},  // not UTF-8
      {std::string(100000, '[') + std::string(100000, ']'), "{}"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(grab::feedbackRequest(text).dump(), expected) << text.substr(0, 40);
  }
}

// A double ends near 1.8e308, so 1e400 cannot be held. That rejects the whole text and not just
// the one key, which leaves the empty request.
TEST(FeedbackRequest, NumbersBeyondADoubleMakeTheTextUnreadable) {
  EXPECT_EQ(grab::feedbackRequest(R"({"x":1e400})").dump(), "{}");
  EXPECT_EQ(grab::feedbackRequest(R"({"x":-1e400})").dump(), "{}");
  // Large but representable numbers stay numbers; the panel takes care of
  // areas it cannot show.
  FeedbackRun run(R"({"x":1e308,"width":18446744073709551615})");
  ASSERT_EQ(run.platform.panel.shown.size(), 1u);
  EXPECT_DOUBLE_EQ(run.platform.panel.shown[0].x, 1e308);
  // 18446744073709551615 is 2^64 - 1, which a double rounds to 2^64. The literal here rounds the
  // same way, so the two compare equal.
  EXPECT_DOUBLE_EQ(run.platform.panel.shown[0].width, 18446744073709551615.0);
  EXPECT_EQ(run.runDelayed(), 0);
}

// Times outside 0 to 1 are held at the nearer end: -1 gives 0 and 2 gives 1.
TEST(EaseOut, FollowsTheCurve) {
  EXPECT_DOUBLE_EQ(platform::easeOut(0), 0);
  EXPECT_DOUBLE_EQ(platform::easeOut(1), 1);
  EXPECT_DOUBLE_EQ(platform::easeOut(-1), 0);
  EXPECT_DOUBLE_EQ(platform::easeOut(2), 1);
  const std::pair<double, double> points[] = {{0.1, 0.16057215},
                                              {0.25, 0.37813813},
                                              {0.5, 0.68464319},
                                              {0.75, 0.90653535},
                                              {0.9, 0.98297339}};
  for (auto [time, progress] : points) EXPECT_NEAR(platform::easeOut(time), progress, 1e-6) << time;
  double last = 0;
  // Walks the curve in steps of a thousandth: progress may not step back, which would show as a
  // flicker. The 1e-12 allows for rounding where the curve meets the straight line.
  for (int i = 1; i <= 1000; ++i) {
    double v = platform::easeOut(i / 1000.0);
    EXPECT_GE(v, last) << i;
    EXPECT_GE(v, i / 1000.0 - 1e-12) << i;  // ahead of linear: fast start, slow end
    last = v;
  }
}

}  // namespace
