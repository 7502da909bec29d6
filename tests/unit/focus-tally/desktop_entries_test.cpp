// Desktop entries found through GIO in a private data directory.
#include "platform/linux/desktop_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/process.h"

namespace {

using platform::linux_desktop::DesktopEntry;
using platform::linux_desktop::GioApplicationDirectory;
using platform::linux_desktop::WindowIdentity;

void write(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nExec=true\nName=" + name + "\n" + extra;
}

class DesktopEntries : public ::testing::Test {
 protected:
  // GIO reads the data directories once per process: this suite owns them.
  static void SetUpTestSuite() {
    dataHome_ = new testsupport::TempDir;
    dataDirs_ = new testsupport::TempDir;
    std::string apps = dataHome_->file("applications");
    std::filesystem::create_directories(apps + "/vendor");
    write(apps + "/alpha-editor.desktop",
          entry("Alpha Editor", "Name[de]=Alpha-Bearbeiter\nStartupWMClass=AlphaWin\n"));
    write(apps + "/org.example.Beta.desktop", entry("Beta", "Name[de]=Betaprogramm\n"));
    write(apps + "/delta.desktop", entry("Delta"));
    write(apps + "/my-app.desktop", entry("My App"));
    write(apps + "/vendor/tool.desktop", entry("Vendor Tool"));
    write(apps + "/hidden.desktop", entry("Hidden", "Hidden=true\n"));
    // Outside the applications folder: never an entry.
    write(dataHome_->file("outside.desktop"), entry("Outside"));
    setenv("XDG_DATA_HOME", dataHome_->path().c_str(), 1);
    setenv("XDG_DATA_DIRS", dataDirs_->path().c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de", 1);
  }
  static void TearDownTestSuite() {
    delete dataHome_;
    delete dataDirs_;
  }
  static testsupport::TempDir* dataHome_;
  static testsupport::TempDir* dataDirs_;
};

testsupport::TempDir* DesktopEntries::dataHome_ = nullptr;
testsupport::TempDir* DesktopEntries::dataDirs_ = nullptr;

TEST_F(DesktopEntries, MatchesInOrder) {
  struct Case {
    const char* name;
    WindowIdentity window;
    std::optional<DesktopEntry> expected;
  };
  const DesktopEntry alpha{"Alpha-Bearbeiter", "alpha-editor"};
  const DesktopEntry beta{"Betaprogramm", "org.example.Beta"};
  const DesktopEntry delta{"Delta", "delta"};
  const Case cases[] = {
      {"application id", {"org.example.Beta", "alpha", "AlphaWin"}, beta},
      {"unknown application id, then the class", {"org.example.None", "x", "AlphaWin"}, alpha},
      {"startup class through the instance", {"", "AlphaWin", "Other"}, alpha},
      {"startup class before the file name", {"", "delta", "AlphaWin"}, alpha},
      {"file name from the instance", {"", "delta", "Whatever"}, delta},
      {"file name from the class in lower case", {"", "x", "Delta"}, delta},
      {"spaces become hyphens", {"", "", "My App"}, DesktopEntry{"My App", "my-app"}},
      {"an entry in a subfolder",
       {"", "", "vendor-tool"},
       DesktopEntry{"Vendor Tool", "vendor-tool"}},
      {"no entry", {"", "gamma", "Gamma"}, std::nullopt},
      {"a hidden entry is none", {"", "", "hidden"}, std::nullopt},
      {"a path is no name", {"", "", "../outside"}, std::nullopt},
      {"an application id with a path", {"../outside", "", ""}, std::nullopt},
      {"an absolute path", {"", "", dataHome_->file("outside")}, std::nullopt},
      {"nothing known", {"", "", ""}, std::nullopt},
  };
  GioApplicationDirectory directory;
  for (const auto& c : cases) {
    auto found = directory.find(c.window);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->name, c.expected->name) << c.name;
      EXPECT_EQ(found->id, c.expected->id) << c.name;
    }
  }
}

}  // namespace
