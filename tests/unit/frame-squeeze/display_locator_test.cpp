/*
 * Checks the choice of a display against a scripted platform. The tests fill the fake's public
 * fields, its queries answer from them, and locateDisplay must return the expected display number
 * or nothing. The cases go from how one window picks among displays, through how a front-to-back
 * list is walked, to what failed queries do. The last two tests cover the printed number with its
 * exit code, and the switch.
 */
#include "frame-squeeze/display_locator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace framesqueeze {
namespace {

using platform::Rect;
using platform::WindowDescription;

// Displays are plain rectangles; the query reports those that meet the
// rectangle in the order given, unless told to answer something else.
class FakeWindowList : public platform::WindowList {
 public:
  std::optional<pid_t> frontmost = 42;
  std::optional<std::vector<WindowDescription>> windows = std::vector<WindowDescription>{};
  std::vector<std::pair<uint32_t, Rect>> displays;
  // Keyed by the window's exact x, so windows that need different answers must differ in x; a
  // nullopt value stands for a failed query.
  std::map<double, std::optional<std::vector<uint32_t>>> answerByWindowX;  // overrides
  size_t askedMaxCount = 0;

  std::optional<pid_t> frontmostProcessId() override { return frontmost; }
  std::optional<std::vector<WindowDescription>> onScreenWindows() override { return windows; }
  std::optional<std::vector<uint32_t>> displaysWithRect(const Rect& rect,
                                                        size_t maxCount) override {
    askedMaxCount = maxCount;
    // An override is returned whole, without applying maxCount, which lets a test report more
    // displays than were asked for.
    if (auto found = answerByWindowX.find(rect.x); found != answerByWindowX.end())
      return found->second;
    std::vector<uint32_t> result;
    for (auto& [number, bounds] : displays)
      if (bounds.overlapArea(rect) > 0 && result.size() < maxCount) result.push_back(number);
    return result;
  }
  Rect displayBounds(uint32_t display) override {
    for (auto& [number, bounds] : displays)
      if (number == display) return bounds;
    return {};
  }
};

WindowDescription window(Rect bounds, int64_t pid = 42, int64_t layer = 0) {
  return {pid, layer, bounds};
}

// Two displays side by side, A (number 7) on the left of B (number 9).
FakeWindowList twoDisplays() {
  FakeWindowList list;
  list.displays = {{7, {0, 0, 1000, 800}}, {9, {1000, 0, 1000, 800}}};
  return list;
}

TEST(LocateDisplay, ChoosesTheDisplayWithTheLargerOverlap) {
  struct Case {
    const char* name;
    Rect bounds;
    std::optional<uint32_t> expected;
  };
  // The first window spans x 400 to 1400: 600 of its width lies on A and 400 on B, so A wins.
  // Starting at 600 turns the shares round, and at 500 each gets 500.
  const Case cases[] = {
      {"60 % on A", {400, 100, 1000, 300}, 7},
      {"60 % on B", {600, 100, 1000, 300}, 9},
      {"exact half: the one reported first", {500, 100, 1000, 300}, 7},
      {"wholly on B", {1200, 100, 100, 100}, 9},
      {"outside every display", {5000, 5000, 100, 100}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = twoDisplays();
    list.windows = {{window(c.bounds)}};
    EXPECT_EQ(locateDisplay(list), c.expected) << c.name;
    EXPECT_EQ(list.askedMaxCount, maxDisplayCandidates);
  }
}

TEST(LocateDisplay, TiesKeepThePlatformOrder) {
  auto list = twoDisplays();
  list.windows = {{window({500, 100, 1000, 300})}};
  // The rectangles alone would report 7 first; turning the order round shows that an even split
  // follows the report, not the number or the position.
  list.answerByWindowX[500] = std::vector<uint32_t>{9, 7};
  EXPECT_EQ(locateDisplay(list), 9u);
}

TEST(LocateDisplay, LooksAtNoMoreThanSixteenCandidates) {
  FakeWindowList list;
  std::vector<uint32_t> reported;
  for (uint32_t n = 1; n <= 20; ++n) {
    // Display 17 would hold the whole window; the first 16 only a sliver each.
    list.displays.push_back({n, n == 17 ? Rect{0, 0, 100, 100} : Rect{99, 0, 100, 100}});
    reported.push_back(n);
  }
  list.windows = {{window({0, 0, 100, 100})}};
  // All 20 numbers come back despite the limit, so the cut must happen in locateDisplay. Each of
  // the first 16 overlaps the window by 1 x 100, a tie that gives 1; display 17 would win with 100
  // x 100 if it were looked at.
  list.answerByWindowX[0] = reported;
  EXPECT_EQ(locateDisplay(list), 1u);
}

TEST(LocateDisplay, WalksFrontToBackToTheFirstQualifyingWindow) {
  Rect onA{100, 100, 200, 200}, onB{1200, 100, 200, 200};
  struct Case {
    const char* name;
    std::vector<WindowDescription> windows;
    std::optional<uint32_t> expected;
  };
  WindowDescription noPid = window(onA), noLayer = window(onA), noBounds = window(onA);
  noPid.ownerPid.reset();
  noLayer.layer.reset();
  noBounds.bounds.reset();
  // The wide pid is 42 plus 2 to the 32nd, which turns into 42 again if cut to 32 bits. Where
  // windows are skipped and 9 is expected, the one on B comes last, so 9 shows that the walk went
  // on.
  const Case cases[] = {
      {"the front window counts, not later ones", {window(onA), window(onB)}, 7},
      {"outside every display, in front of one on B",
       {window({-900, -900, 100, 100}), window(onB)},
       9},
      {"another application's window is skipped", {window(onA, 43), window(onB)}, 9},
      {"a pid beyond 32 bits is skipped", {window(onA, 42 + (int64_t{1} << 32)), window(onB)}, 9},
      {"windows on other layers are skipped",
       {window(onA, 42, 3), window(onA, 42, -1), window(onB)},
       9},
      {"missing values are skipped", {noPid, noLayer, noBounds, window(onB)}, 9},
      {"only windows on other layers", {window(onA, 42, 8), window(onB, 42, 101)}, std::nullopt},
      {"only other applications' windows", {window(onA, 1), window(onB, 2)}, std::nullopt},
      {"no windows", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto list = twoDisplays();
    list.windows = c.windows;
    EXPECT_EQ(locateDisplay(list), c.expected) << c.name;
  }
}

TEST(LocateDisplay, AFailedDisplayQuerySkipsOnlyThatWindow) {
  auto list = twoDisplays();
  list.windows = {
      {window({100, 100, 10, 10}), window({101, 100, 10, 10}), window({1200, 0, 10, 10})}};
  // A failed query and an empty answer are both passed over; the third window has no override, so
  // the rectangles place it on B.
  list.answerByWindowX[100] = std::nullopt;
  list.answerByWindowX[101] = std::vector<uint32_t>{};
  EXPECT_EQ(locateDisplay(list), 9u);
}

TEST(LocateDisplay, NeedsAFrontmostApplicationAndAList) {
  auto list = twoDisplays();
  list.windows = {{window({100, 100, 10, 10})}};
  list.frontmost.reset();
  EXPECT_EQ(locateDisplay(list), std::nullopt);
  list.frontmost = 42;
  list.windows.reset();
  EXPECT_EQ(locateDisplay(list), std::nullopt);
}

TEST(ShowActiveDisplay, PrintsTheBareNumberOrNothing) {
  auto run = [](FakeWindowList& list) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int code = -1;
    showActiveDisplay(list, fds[1], [&](int c) { code = c; });
    // With this write end still open, read would never report the end and the loop below would
    // hang. The few bytes printed fit in the pipe, so they can be written before anyone reads.
    close(fds[1]);
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    return std::pair{code, out};
  };
  auto list = twoDisplays();
  list.displays[0].first = 1;
  list.windows = {{window({100, 100, 10, 10})}};
  EXPECT_EQ(run(list), (std::pair<int, std::string>{0, "1\n"}));
  // The largest uint32_t, which would print as -1 through a signed 32-bit type.
  list.displays[0].first = 4294967295u;
  EXPECT_EQ(run(list), (std::pair<int, std::string>{0, "4294967295\n"}));
  // Layer 1 disqualifies the only window, so the code is 1 and not even a newline is printed.
  list.windows = {{window({100, 100, 10, 10}, 42, 1)}};
  EXPECT_EQ(run(list), (std::pair<int, std::string>{1, ""}));
}

TEST(WantsDisplay, AnyArgumentEqualToTheSwitch) {
  using Args = std::vector<std::string_view>;
  EXPECT_TRUE(wantsDisplay(Args{"--display"}));
  EXPECT_TRUE(wantsDisplay(Args{"640", "480", "--display"}));
  EXPECT_TRUE(wantsDisplay(Args{"x", "--display", "y", "z"}));
  EXPECT_FALSE(wantsDisplay(Args{}));
  EXPECT_FALSE(wantsDisplay(Args{"--display=1"}));
  EXPECT_FALSE(wantsDisplay(Args{"--Display", "-display", " --display"}));
}

}  // namespace
}  // namespace framesqueeze
