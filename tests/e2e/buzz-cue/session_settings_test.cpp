// The desktop settings reader against a real settings manager (xsettingsd)
// and GSettings with its keyfile back end and the installed schemas.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"
#include "tests/support/session_settings_env.h"
#include "tests/support/shared_x_server.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using nlohmann::json;

// Gives each test its own settings environment on the shared X server. Tests set values through
// it, then compare what the probe prints: the manager's value, the GSettings value and the
// resulting on/off, in that order.
class SessionSettingsTest : public SharedXServerTest {
 protected:
  void SetUp() override { settings = std::make_unique<SessionSettingsEnv>(*server); }

  // One reading by a fresh reader process.
  json read(std::map<std::string, std::string> env) {
    // A process of its own per reading means nothing cached by an earlier one can leak in. Its
    // output must be a single JSON document, or the parse throws and the test fails.
    auto result = run({PROBE}, env);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return json::parse(result.out);
  }
  json read() { return read(settings->env()); }

  std::unique_ptr<SessionSettingsEnv> settings;
};

const std::string kSound = "org/gnome/desktop/sound";
const std::string kInterface = "org/gnome/desktop/interface";

TEST_F(SessionSettingsTest, NothingSetAnywhereIsOn) {
  // No manager; GSettings answers with the schema's default.
  auto seen = read();
  EXPECT_EQ(seen["eventSounds"], json({"absent", "boolean:1", true}));
  EXPECT_EQ(seen["animations"], json({"absent", "boolean:1", true}));
}

TEST_F(SessionSettingsTest, DecisionTable) {
  struct Case {
    const char* what;
    std::vector<std::string> xsettings;  // empty: no manager running
    std::string gsettingsSound;          // empty: not stored
    bool hideSchemas;
    json eventSounds;
  };
  // The manager's value decides whenever it is present, and only the number 0 means off: -5, the
  // text "0" and an all-zero colour are on. GSettings decides when the manager has no value. With
  // the schemas hidden even a stored "false" reads as "absent", and with both absent the answer is
  // on.
  const Case cases[] = {
      {"manager says off",
       {"Net/EnableEventSounds 0"},
       "",
       false,
       {"number:0", "boolean:1", false}},
      {"manager says on, GSettings off",
       {"Net/EnableEventSounds 1"},
       "false",
       false,
       {"number:1", "boolean:0", true}},
      {"manager off wins over GSettings on",
       {"Net/EnableEventSounds 0"},
       "true",
       false,
       {"number:0", "boolean:1", false}},
      {"any non-zero number is on",
       {"Net/EnableEventSounds -5"},
       "false",
       false,
       {"number:-5", "boolean:0", true}},
      {"a text value is found and counts as on",
       {"Net/EnableEventSounds \"0\""},
       "false",
       false,
       {"other", "boolean:0", true}},
      {"a colour value counts as on",
       {"Net/EnableEventSounds (0, 0, 0, 0)"},
       "false",
       false,
       {"other", "boolean:0", true}},
      {"manager without the key: GSettings off",
       {"Net/ThemeName \"Adwaita\""},
       "false",
       false,
       {"absent", "boolean:0", false}},
      {"no manager: GSettings off", {}, "false", false, {"absent", "boolean:0", false}},
      {"no manager, no schemas", {}, "false", true, {"absent", "absent", true}},
      {"manager off, no schemas",
       {"Net/EnableEventSounds 0"},
       "",
       true,
       {"number:0", "absent", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so a manager or stored value from one row cannot reach the next.
    SessionSettingsEnv env(*server);
    if (!c.xsettings.empty()) env.setXSettings(c.xsettings);
    if (!c.gsettingsSound.empty()) env.setGSettings(kSound, "event-sounds", c.gsettingsSound);
    if (c.hideSchemas) env.hideSchemas();
    EXPECT_EQ(read(env.env())["eventSounds"], c.eventSounds);
  }
}

TEST_F(SessionSettingsTest, AnimationsReadTheirOwnKeys) {
  // The two keys get opposite values, so a reader that mixed them up would fail one of the checks
  // below.
  settings->setXSettings({"Gtk/EnableAnimations 0", "Net/EnableEventSounds 1"});
  settings->setGSettings(kInterface, "enable-animations", "true");
  auto seen = read();
  EXPECT_EQ(seen["animations"], json({"number:0", "boolean:1", false}));
  EXPECT_EQ(seen["eventSounds"], json({"number:1", "boolean:1", true}));

  // With the manager gone its 0 must stop counting; the "false" stored next is then what turns
  // animations off.
  settings->stopXSettings();
  settings->setGSettings(kInterface, "enable-animations", "false");
  EXPECT_EQ(read()["animations"], json({"absent", "boolean:0", false}));
}

TEST_F(SessionSettingsTest, NoDisplayLeavesGSettings) {
  settings->setGSettings(kSound, "event-sounds", "false");
  auto env = settings->env();
  // An empty name leaves no X server to ask, so the manager's value is "absent" and the stored one
  // decides.
  env["DISPLAY"] = "";
  EXPECT_EQ(read(env)["eventSounds"], json({"absent", "boolean:0", false}));
}

TEST_F(SessionSettingsTest, EveryReadSeesTheCurrentValues) {
  // One process serves the whole test, unlike read(), so values it held on to from an earlier
  // reading would show up here.
  Process probe({PROBE}, settings->env());
  auto next = [&] {
    auto line = probe.readLine();
    EXPECT_TRUE(line);
    // If no line comes, "{}" yields a null value, so the comparison fails instead of the parse
    // throwing.
    return json::parse(line.value_or("{}"))["eventSounds"];
  };
  // The probe prints once at start, so this first reading needs no request; each later one must be
  // preceded by a written line.
  EXPECT_EQ(next(), json({"absent", "boolean:1", true}));

  settings->setXSettings({"Net/EnableEventSounds 0"});
  probe.write("\n");
  // Checked on the first request with no retry: a manager that has just started must be seen at
  // once.
  EXPECT_EQ(next(), json({"number:0", "boolean:1", false}));

  settings->stopXSettings();
  settings->setGSettings(kSound, "event-sounds", "false");
  // The keyfile back end learns of the change through a file monitor.
  json seen;
  EXPECT_TRUE(eventually(
      [&] {
        // Each try writes one line and reads one, which keeps requests and answers in step however
        // many tries it takes.
        probe.write("\n");
        seen = next();
        return seen == json({"absent", "boolean:0", false});
      },
      5000ms))
      << seen;
  // The end of input ends the probe's read loop, which then returns 0.
  probe.closeStdin();
  EXPECT_EQ(probe.wait(), 0);
}

}  // namespace
