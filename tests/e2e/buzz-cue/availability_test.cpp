// buzz-cue's availability lines on a private X server, with the interface
// sound switch set through a real settings manager and GSettings.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/session_settings_env.h"
#include "tests/support/shared_x_server.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class BuzzCueAvailability : public SharedXServerTest {};

bool uiSounds(const std::string& line) {
  auto value = json::parse(line);
  EXPECT_EQ(value.size(), 2u) << line;
  EXPECT_TRUE(value.at("haptics").is_boolean()) << line;
  return value.at("uiSounds").get<bool>();
}

TEST_F(BuzzCueAvailability, UiSoundsFromBothSources) {
  struct Case {
    const char* what;
    std::vector<std::string> xsettings;  // empty: no manager
    std::string gsettings;               // empty: not stored
    bool hideSchemas;
    bool uiSounds;
  };
  const Case cases[] = {
      {"set nowhere", {}, "", false, true},
      {"manager 0", {"Net/EnableEventSounds 0"}, "", false, false},
      {"manager 0 wins over GSettings true", {"Net/EnableEventSounds 0"}, "true", false, false},
      {"manager 1 wins over GSettings false", {"Net/EnableEventSounds 1"}, "false", false, true},
      {"manager text \"0\" is found and counts as on",
       {"Net/EnableEventSounds \"0\""},
       "false",
       false,
       true},
      {"GSettings false without a manager value", {"Net/ThemeName \"x\""}, "false", false, false},
      {"GSettings false, no manager", {}, "false", false, false},
      {"no schemas, no manager", {}, "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SessionSettingsEnv settings(*server);
    if (!c.xsettings.empty()) settings.setXSettings(c.xsettings);
    if (!c.gsettings.empty())
      settings.setGSettings("org/gnome/desktop/sound", "event-sounds", c.gsettings);
    if (c.hideSchemas) settings.hideSchemas();
    // Standard input closed at start: one line, status 0.
    auto result = run({TOOL_BUZZ_CUE}, settings.env(), "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    EXPECT_EQ(uiSounds(result.out.substr(0, result.out.size() - 1)), c.uiSounds);
  }
}

TEST_F(BuzzCueAvailability, ALineEverySecondAndChangesShowWhileRunning) {
  SessionSettingsEnv settings(*server);
  Process tool({TOOL_BUZZ_CUE}, settings.env());
  std::vector<Clock::time_point> at;
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) {
    auto line = tool.readLine(2500ms);
    ASSERT_TRUE(line);
    at.push_back(Clock::now());
    lines.push_back(*line);
  }
  // Nothing changed, and the lines still come.
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_TRUE(uiSounds(lines[0]));
  EXPECT_GE(at[2] - at[0], 1500ms);

  settings.setXSettings({"Net/EnableEventSounds 0"});
  EXPECT_TRUE(eventually(
      [&] {
        auto line = tool.readLine(2500ms);
        return line && !uiSounds(*line);
      },
      6000ms));
  settings.stopXSettings();
  settings.setGSettings("org/gnome/desktop/sound", "event-sounds", "false");
  auto line = tool.readLine(2500ms);
  ASSERT_TRUE(line);
  EXPECT_FALSE(uiSounds(*line));

  // Requests are never answered; the end of input ends the tool at once.
  tool.write("generic\nalignment:twice\nnonsense\n\n");
  tool.closeStdin();
  EXPECT_EQ(tool.wait(3000ms), 0);
  std::string rest = tool.readAll();
  for (size_t from = 0, end; (end = rest.find('\n', from)) != std::string::npos; from = end + 1)
    uiSounds(rest.substr(from, end - from));  // availability lines only
  EXPECT_EQ(tool.errors(), "");
}

// The settings come from the X server that is there now: one that starts
// after the tool, and one that replaces it.
TEST(BuzzCueServers, ReadsTheServerThatIsThereNow) {
  XServerOptions options;
  options.number = freeDisplayNumber();
  // Built in two steps: GCC 12 warns falsely (-Wrestrict) on ":" + string.
  std::string display = ":";
  display += std::to_string(options.number);
  Process tool({TOOL_BUZZ_CUE}, {{"DISPLAY", display}, {"GSETTINGS_BACKEND", "memory"}});
  auto nextUiSounds = [&](bool wanted) {
    for (int i = 0; i < 15; ++i) {
      auto line = tool.readLine(3000ms);
      if (!line) return false;
      if (uiSounds(*line) == wanted) return true;
    }
    return false;
  };
  ASSERT_TRUE(nextUiSounds(true)) << "no server yet";
  for (const char* round : {"a server started after the tool", "a server that replaced it"}) {
    SCOPED_TRACE(round);
    auto server = std::make_unique<XServer>(options);
    ASSERT_EQ(server->display(), display);
    {
      SessionSettingsEnv settings(*server);
      settings.setXSettings({"Net/EnableEventSounds 0"});
      EXPECT_TRUE(nextUiSounds(false));
    }
    server.reset();
    EXPECT_TRUE(nextUiSounds(true)) << "the server went away";
  }
  tool.closeStdin();
  EXPECT_EQ(tool.wait(5000ms), 0);
  EXPECT_EQ(tool.errors(), "");
}

}  // namespace
