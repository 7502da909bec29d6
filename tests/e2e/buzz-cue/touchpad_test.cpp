// buzz-cue with made-up kernel touchpads (umockdev): which ones count for
// "haptics", a touchpad plugged in while it runs, and the force-feedback
// effects its requests upload and play.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/linux/haptic_input.h"
#include "tests/e2e/buzz-cue/touchpad_testbed.h"
#include "tests/support/process.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using Seen = TouchpadTestbed::Seen;

// No display, and settings kept in memory: only the touchpads matter here.
std::map<std::string, std::string> toolEnv() {
  return {{"DISPLAY", ""}, {"GSETTINGS_BACKEND", "memory"}};
}

// Properties and force-feedback bitmaps as the kernel writes them.
const TouchpadTestbed::Spec kHaptic{"ELAN Haptic Touchpad", "81", "8000 0"};
const TouchpadTestbed::Spec kNamedOnly{"USB TrackPad", "1", "0"};
const TouchpadTestbed::Spec kSaysNotHaptic{"Haptic TrackPad", "1", "8000 0"};
const TouchpadTestbed::Spec kPlain{"SynPS/2 Synaptics TouchPad", "5", "0"};

bool haptics(const std::string& line) {
  auto value = json::parse(line);
  EXPECT_EQ(value.size(), 2u) << line;
  return value.at("haptics").get<bool>();
}

TEST(BuzzCueTouchpads, WhichTouchpadsCount) {
  struct Case {
    const char* what;
    std::vector<TouchpadTestbed::Spec> devices;
    bool haptics;
  };
  const Case cases[] = {
      {"none", {}, false},
      {"a haptic touchpad", {kHaptic}, true},
      {"tells nothing, named USB TrackPad", {kNamedOnly}, true},
      {"takes haptic effects but says it is not haptic", {kSaysNotHaptic}, false},
      {"an ordinary touchpad", {kPlain}, false},
      {"two: a haptic one and an ordinary one", {kPlain, kHaptic}, true},
      {"two, neither counts", {kPlain, kSaysNotHaptic}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TouchpadTestbed testbed;
    for (auto& spec : c.devices) testbed.add(spec);
    // Standard input closed at start: exactly one line, then status 0.
    auto result = run({TOOL_BUZZ_CUE}, toolEnv(), "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_EQ(haptics(result.out.substr(0, result.out.size() - 1)), c.haptics);
  }
}

TEST(BuzzCueTouchpads, ATouchpadPluggedInShowsOnTheNextLine) {
  TouchpadTestbed testbed;
  Process tool({TOOL_BUZZ_CUE}, toolEnv());
  auto first = tool.readLine();
  ASSERT_TRUE(first);
  EXPECT_FALSE(haptics(*first));
  // Right after a line the next one is a second away.
  testbed.add(kHaptic);
  auto next = tool.readLine(3000ms);
  ASSERT_TRUE(next);
  EXPECT_TRUE(haptics(*next));
  testbed.removeAll();
  next = tool.readLine(3000ms);
  ASSERT_TRUE(next);
  EXPECT_FALSE(haptics(*next));
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
}

TEST(BuzzCueTouchpads, RequestsPlayEffectsOnHapticTouchpadsOnly) {
  TouchpadTestbed testbed;
  std::string haptic = testbed.add(kHaptic);
  std::string second = testbed.add(kHaptic);
  testbed.add(kSaysNotHaptic);  // takes effects, but is no haptic touchpad
  testbed.add(kNamedOnly);      // counts by name, but cannot play
  Process tool({TOOL_BUZZ_CUE}, toolEnv());
  ASSERT_TRUE(tool.readLine());
  tool.write(
      "alignment\n"
      "levelChange:twice\r\n"
      "generic:soft:twice\n"
      "alignment:twice:x\n"
      "twice\n"
      "Alignment\n"
      "::generic\n");
  std::this_thread::sleep_for(400ms);
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
  // Whatever else came out is availability lines, at most one a second.
  std::string rest = tool.readAll();
  for (size_t at = 0; at < rest.size();) {
    auto end = rest.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    haptics(rest.substr(at, end - at));
    at = end + 1;
  }

  std::vector<Seen> seen = testbed.seen();
  for (const std::string& node : {haptic, second}) {
    SCOPED_TRACE(node);
    std::vector<int> waveforms;
    std::vector<Seen> plays;
    std::map<int, int> uploaded;  // effect id -> waveform
    for (auto& s : seen) {
      if (s.devnode != node) continue;
      if (s.kind == Seen::Kind::upload) {
        EXPECT_EQ(s.effectType, FF_HAPTIC);
        uploaded[s.effectId] = s.waveform;
      } else {
        // Each play follows the upload of its effect.
        ASSERT_TRUE(uploaded.count(s.effectId));
        EXPECT_EQ(s.value, 1);
        waveforms.push_back(uploaded[s.effectId]);
        plays.push_back(s);
      }
    }
    using namespace platform::linux_desktop;
    // alignment, levelChange, generic, alignment, generic; then the two
    // generic second taps.
    EXPECT_EQ(waveforms,
              (std::vector<int>{kWaveformRelease, kWaveformPress, kWaveformClick, kWaveformRelease,
                                kWaveformClick, kWaveformClick, kWaveformClick}));
    ASSERT_EQ(plays.size(), 7u);
    auto gap = plays[5].at - plays[1].at;  // levelChange:twice
    EXPECT_GE(gap, 70ms);
    EXPECT_LE(gap, 400ms);
    EXPECT_GE(plays[6].at - plays[2].at, 70ms);  // generic:soft:twice
  }
  // Nothing reached the touchpads that are not haptic ones.
  for (auto& s : seen) EXPECT_TRUE(s.devnode == haptic || s.devnode == second) << s.devnode;
}

TEST(BuzzCueTouchpads, NoHapticTouchpadPlaysNothingAndStaysQuiet) {
  TouchpadTestbed testbed;
  testbed.add(kNamedOnly);
  auto result = run({TOOL_BUZZ_CUE}, toolEnv(), "alignment\ngeneric:twice\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
  EXPECT_TRUE(testbed.seen().empty());
}

}  // namespace
