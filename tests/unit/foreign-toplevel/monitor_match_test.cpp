/*
 * Checks which monitor monitorShowing picks for a compositor output. Each case pairs an output
 * with one of the two shared lists and expects a monitor's number or no match. A matching name
 * decides first; without one, the output's rectangle has to equal the monitor's, and an overlap is
 * not enough.
 */
#include <gtest/gtest.h>

#include "platform/wayland/foreign_toplevel_window_list.h"

namespace {

using platform::Rect;
using platform::wayland::NamedMonitor;
using platform::wayland::OutputInfo;

// Two monitors side by side, named as a newer Xwayland names them.
const std::vector<NamedMonitor> monitors = {
    {{301, true, 0, 0, 1280, 720}, "HEADLESS-1"},
    {{302, false, 1280, 0, 1024, 768}, "HEADLESS-2"},
};
// As an older Xwayland names them: its own names, the compositor's layout.
const std::vector<NamedMonitor> ownNames = {
    {{401, true, 0, 0, 1280, 720}, "XWAYLAND0"},
    {{402, false, 1280, 0, 1024, 768}, "XWAYLAND1"},
};

TEST(MonitorShowing, ByNameElseByGeometry) {
  struct Case {
    const char* name;
    OutputInfo output;
    const std::vector<NamedMonitor>* monitors;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"by name", {"HEADLESS-2", Rect{1280, 0, 1024, 768}}, &monitors, 302},
      {"the name wins over the geometry", {"HEADLESS-2", Rect{0, 0, 1280, 720}}, &monitors, 302},
      {"by geometry where no name matches",
       {"HEADLESS-2", Rect{1280, 0, 1024, 768}},
       &ownNames,
       402},
      {"by geometry without a name", {"", Rect{0, 0, 1280, 720}}, &ownNames, 401},
      {"a partial overlap is no match", {"DP-3", Rect{0, 0, 1024, 768}}, &ownNames, std::nullopt},
      {"an unknown name without geometry", {"DP-3", std::nullopt}, &ownNames, std::nullopt},
      {"nothing known", {"", std::nullopt}, &monitors, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = platform::wayland::monitorShowing(c.output, *c.monitors);
    // Stops at a mismatch, because the check below dereferences c.expected and may do so only if
    // both sides hold a value.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->number, *c.expected) << c.name;
    }
  }
}

// The output's 0x0 rectangle equals the monitor's in each field and both names are empty, so plain
// equality would match on either count; neither may.
TEST(MonitorShowing, AnEmptyMonitorMatchesNoGeometry) {
  const std::vector<NamedMonitor> empty = {{{0, true, 0, 0, 0, 0}, ""}};
  EXPECT_FALSE(platform::wayland::monitorShowing({"", Rect{0, 0, 0, 0}}, empty));
}

}  // namespace
