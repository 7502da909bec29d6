/*
 * Checks how ToplevelWorkspace turns the activated toplevel into activation reports and
 * application names. A fake toplevel source moves the activation, a fake directory supplies
 * desktop entries, and a real queue lets time pass. What counts as a new activation depends on the
 * application last reported, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>

#include "platform/wayland/foreign_toplevel_workspace.h"

namespace {

using namespace std::chrono_literals;
using platform::RunningApplication;
using platform::wayland::ToplevelInfo;

class FakeToplevels : public platform::wayland::ToplevelSource {
 public:
  std::optional<ToplevelInfo> activated() override { return current; }
  void observeChanges(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
  // The compositor moves the activation (or takes it away).
  void activate(std::optional<std::string> appId) {
    if (appId)
      current = ToplevelInfo{*appId, std::nullopt, {}, std::nullopt};
    else
      current.reset();
    // Called after current is set, because the observer reads the new toplevel through
    // activated(). The check allows a call before anyone observes.
    if (onChange_) onChange_();
  }
  std::optional<ToplevelInfo> current;

 private:
  std::function<void()> onChange_;
};

// Entries by the name they are found under (ID or window class).
class FakeDirectory : public platform::linux_desktop::ApplicationDirectory {
 public:
  std::optional<platform::linux_desktop::DesktopEntry> find(
      const platform::linux_desktop::WindowIdentity& window) override {
    // The first name with an entry wins, the application ID before the two X names.
    for (const auto* name : {&window.applicationId, &window.instance, &window.className}) {
      auto it = entries.find(*name);
      if (it != entries.end()) return it->second;
    }
    return std::nullopt;
  }
  std::map<std::string, platform::linux_desktop::DesktopEntry> entries = {
      {"org.example.Alpha", {"Alpha", "org.example.Alpha"}},
      {"AlphaClass", {"Alpha", "org.example.Alpha"}},  // its X windows
      {"beta", {"Beta", "beta"}},
  };
};

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toplevels.activate("org.example.Alpha");
    workspace.observeActivations([this] {
      // Asking for the application is what makes it the one last reported; without the call below,
      // later steps would be compared with an outdated one.
      ++activations;
      workspace.frontmostApplication();  // as the report does
    });
    // Makes Alpha the application last reported before each test starts.
    workspace.frontmostApplication();
  }
  // Lets the queue's timers run for a while.
  void wait(std::chrono::milliseconds time) {
    auto stop = queue.after(time, [this] { queue.stop(); });
    queue.context().restart();  // a queue stopped before runs again
    queue.run();
  }

  // The workspace refers to the three members above it, so it is declared after them and destroyed
  // before them.
  common::MainQueue queue;
  FakeToplevels toplevels;
  FakeDirectory directory;
  platform::wayland::ToplevelWorkspace workspace{toplevels, directory, queue};
  int activations = 0;
};

// The steps build on each other. B to A through a moment without a toplevel is one activation, as
// B was last reported; A to A is none after a 20 ms gap but one after 400 ms, when the gap itself
// has counted.
TEST_F(WorkspaceTest, AnActivationIsAnotherApplicationThanTheOneLastReported) {
  struct Step {
    const char* name;
    std::optional<std::string> appId;  // nothing: no toplevel is activated
    std::chrono::milliseconds after;   // time passing once it is set
    bool activation;
  };
  const Step steps[] = {
      {"another window of A", "org.example.Alpha", 0ms, false},
      {"an X window of A (another app_id, the same entry)", "AlphaClass", 0ms, false},
      {"B", "beta", 0ms, true},
      {"a moment without a toplevel", std::nullopt, 0ms, false},
      {"A after that moment", "org.example.Alpha", 0ms, true},
      {"a moment without a toplevel again", std::nullopt, 20ms, false},
      {"A again after it", "org.example.Alpha", 0ms, false},
      {"a spell without a toplevel that lasts", std::nullopt, 400ms, false},
      {"A after the spell", "org.example.Alpha", 0ms, true},
      {"an application without an entry", "gamma", 0ms, true},
      {"the same app_id again", "gamma", 0ms, false},
  };
  for (const auto& step : steps) {
    int before = activations;
    toplevels.activate(step.appId);
    // At 0 ms the queue does not run, so an activation expected there has to be reported within
    // activate() itself.
    if (step.after > 0ms) wait(step.after);
    EXPECT_EQ(activations - before, step.activation ? 1 : 0) << step.name;
  }
}

// Linux cuts this name to 15 characters, so the test reads it from the same kind of source instead
// of using the program's file name.
std::string ownProcessName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// An app_id without an entry serves as the name but gives no bundle identifier, and neither does a
// process name. A process that cannot be found leaves both empty instead of failing.
TEST_F(WorkspaceTest, ApplicationsAreNamedByEntryElseAppIdElseProcess) {
  struct Case {
    const char* name;
    ToplevelInfo toplevel;
    std::optional<std::string> localizedName, bundleIdentifier;
  };
  const Case cases[] = {
      {"an entry by desktop-file ID",
       {"org.example.Alpha", {}, {}, {}},
       "Alpha",
       "org.example.Alpha"},
      {"an entry by window class", {"AlphaClass", {}, {}, {}}, "Alpha", "org.example.Alpha"},
      {"no entry: the app_id", {"gamma", {}, {}, {}}, "gamma", std::nullopt},
      {"no app_id: the process", {"", ::getpid(), {}, {}}, ownProcessName(), std::nullopt},
      {"no app_id, no process", {"", std::nullopt, {}, {}}, std::nullopt, std::nullopt},
      {"no app_id, a process that is gone", {"", 0x7ffffffe, {}, {}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    RunningApplication app = workspace.describe(c.toplevel);
    EXPECT_EQ(app.localizedName, c.localizedName) << c.name;
    EXPECT_EQ(app.bundleIdentifier, c.bundleIdentifier) << c.name;
  }
}

TEST_F(WorkspaceTest, NoActivatedToplevelIsNoFrontmostApplication) {
  toplevels.activate(std::nullopt);
  // Here the question is asked during the gap, so even a gap of no length counts, unlike the short
  // ones in the steps above.
  EXPECT_FALSE(workspace.frontmostApplication());
  // Reported as none: the next toplevel is an activation even if it is A.
  int before = activations;
  toplevels.activate("org.example.Alpha");
  EXPECT_EQ(activations - before, 1);
}

}  // namespace
