// grab-agent's global shortcut through the real portal frontend's
// GlobalShortcuts, with the test's back end standing in for the desktop:
// the bind and its trigger, what an activation does, refusals, a portal that
// crashes and comes back, and the session's end.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>

#include "tests/e2e/grab-agent-portal/portal_fixture.h"
#include "tests/e2e/grab-agent/agent_fixture.h"
#include "tests/support/shortcut_triggers.h"

namespace grabtest {
namespace {

// Each test has a portal of its own: the 1.16 frontend stops answering
// CreateSession after about fifty shortcut sessions, and a shared one would
// carry a test's leftover dialogs into the next.

// A Wayland session without an X display: only the portal can see the
// shortcut there.
std::map<std::string, std::string> wayland(const PortalBus& bus, const TempDir& runtime) {
  return {{"WAYLAND_DISPLAY", "wayland-grabtest"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_RUNTIME_DIR", runtime.path()},
          {"DISPLAY", ""},
          {"DBUS_SESSION_BUS_ADDRESS", bus.env().at("DBUS_SESSION_BUS_ADDRESS")}};
}

// The back end's next line, which must start with the word; the rest.
std::string expectLine(PortalBus& portal, const std::string& word) {
  auto line = portal.backendLine();
  EXPECT_TRUE(line) << "the back end saw no " << word;
  if (!line) return {};
  EXPECT_EQ(line->rfind(word + " ", 0), 0u) << *line;
  return line->substr(std::min(line->size(), word.size() + 1));
}

struct Bind {
  std::string session, rest;  // rest: "ID trigger=... description=..."
};

// A new session and a bind on it.
Bind expectBind(PortalBus& portal) {
  std::string session = expectLine(portal, "session");
  session = session.substr(0, session.find(' '));
  EXPECT_EQ(session.rfind("/org/freedesktop/portal/desktop/session/", 0), 0u) << session;
  std::string bind = expectLine(portal, "bind");
  EXPECT_EQ(bind.rfind(session + " ", 0), 0u) << bind;
  return {session, bind.substr(std::min(bind.size(), session.size() + 1))};
}

// A started watch whose shortcut is bound.
struct BoundWatch {
  BoundWatch(PortalBus& portal, const TempDir& runtime, const TempDir& folder,
             const char* mode = "--watch")
      : tool({kTool, mode, folder.path(), "Control+Shift+A"}, wayland(portal, runtime)) {
    bind = expectBind(portal);
    expectSilence(tool, 200ms);  // nothing before the desktop answers
    portal.answer("bound");
    expectEvent(tool, "ready");
  }
  Process tool;
  Bind bind;
};

TEST(PortalShortcut, BindsOneShortcutWithItsTriggerAndClosesTheSessionAtTheEnd) {
  PortalBus portal(PortalBus::With::shortcuts);
  for (auto& c : testsupport::kShortcutTriggers) {
    SCOPED_TRACE(c.shortcut);
    TempDir runtime, folder;
    Process tool({kTool, "--watch", folder.path(), c.shortcut}, wayland(portal, runtime));
    auto bind = expectBind(portal);
    EXPECT_EQ(bind.rest,
              std::string("screenshot trigger=") + c.trigger + " description=Take a screenshot");
    portal.answer("bound");
    expectEvent(tool, "ready");
    tool.closeStdin();
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_EQ(expectLine(portal, "session-closed"), bind.session);
    EXPECT_EQ(tool.readAll(), "");
    EXPECT_EQ(tool.errors(), "");
  }
}

TEST(PortalShortcut, TheToolItselfClosesItsSessionOnEveryEnd) {
  PortalBus portal(PortalBus::With::shortcuts);
  // The frontend also closes what a vanished client left; watch the bus for
  // the tool's own Close.
  Process monitor({"/usr/bin/dbus-monitor", "--address",
                   portal.env().at("DBUS_SESSION_BUS_ADDRESS"),
                   "type='method_call',interface='org.freedesktop.portal.Session',member='Close'"});
  ASSERT_TRUE(monitor.readLine(5000ms)) << "dbus-monitor did not start";  // its own NameAcquired
  for (bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "termination signal" : "end of input");
    TempDir runtime, folder;
    BoundWatch watch(portal, runtime, folder);
    if (bySignal)
      watch.tool.signal(SIGTERM);
    else
      watch.tool.closeStdin();
    EXPECT_EQ(watch.tool.wait(), 0);
    EXPECT_EQ(expectLine(portal, "session-closed"), watch.bind.session);
    bool seen = eventually([&] {
      while (auto line = monitor.readLine(100ms))
        if (line->find("path=" + watch.bind.session + ";") != std::string::npos) return true;
      return false;
    });
    EXPECT_TRUE(seen) << "no Session.Close from the tool";
  }
}

TEST(PortalShortcut, AnActivationCapturesUnlessSuspended) {
  PortalBus portal(PortalBus::With::shortcuts);
  TempDir runtime, folder;
  BoundWatch watch(portal, runtime, folder, "--watch-disabled");
  auto& tool = watch.tool;
  portal.answer("activate");
  expectSilence(tool);
  tool.write("resume\n");
  portal.answer("activate");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  EXPECT_EQ(expectLine(portal, "screenshot").find("interactive=true") != std::string::npos, true);
  portal.answer("cancel");
  expectEvent(tool, "cancelled");
  tool.write("suspend\n");
  portal.answer("activate");
  expectSilence(tool);
  EXPECT_EQ(portal.backendLine(300ms), std::nullopt);
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(expectLine(portal, "session-closed"), watch.bind.session);
  EXPECT_EQ(tool.errors(), "");
}

TEST(PortalShortcut, ABindTheDesktopDoesNotConfirmIsRefused) {
  PortalBus portal(PortalBus::With::shortcuts);
  for (const char* answer : {"bind-cancel", "bound-without"}) {
    SCOPED_TRACE(answer);
    TempDir runtime, folder;
    Process tool({kTool, "--watch", folder.path(), "Control+Shift+A"}, wayland(portal, runtime));
    auto bind = expectBind(portal);
    portal.answer(answer);
    expectEvent(tool, "refused");
    EXPECT_EQ(tool.wait(), 3);
    EXPECT_EQ(expectLine(portal, "session-closed"), bind.session);
    EXPECT_EQ(tool.readAll(), "");
    EXPECT_EQ(tool.errors(), "");
  }
}

TEST(PortalShortcut, WhileTheDesktopAsksTheToolStillEnds) {
  PortalBus portal(PortalBus::With::shortcuts);
  for (bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "termination signal" : "end of input");
    TempDir runtime, folder;
    Process tool({kTool, "--watch", folder.path(), "Control+Shift+A"}, wayland(portal, runtime));
    auto bind = expectBind(portal);
    tool.write("capture\n");
    if (bySignal)
      tool.signal(SIGTERM);
    else
      tool.closeStdin();
    EXPECT_EQ(tool.wait(), 0);
    EXPECT_EQ(tool.readAll(), "");
    EXPECT_EQ(tool.errors(), "");
    // The session goes, and with it the frontend takes the dialog down.
    std::set<std::string> lines;
    for (int i = 0; i < 2; ++i)
      if (auto line = portal.backendLine()) lines.insert(line->substr(0, line->find(" /")));
    EXPECT_EQ(lines, (std::set<std::string>{"session-closed", "closed"}));
    portal.answer("bind-cancel");  // the dialog nobody answered
  }
}

TEST(PortalShortcut, AProbeBindsNothing) {
  PortalBus portal(PortalBus::With::shortcuts);
  TempDir runtime, folder;
  auto result = run({kTool, "--probe", folder.path(), "Control+Shift+A"}, wayland(portal, runtime));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(portal.backendLine(500ms), std::nullopt) << "the probe reached the desktop";
}

TEST(PortalShortcut, APortalThatCrashesAndReturnsGetsTheShortcutAgain) {
  PortalBus portal(PortalBus::With::shortcuts);
  TempDir runtime, folder;
  BoundWatch watch(portal, runtime, folder);
  auto& tool = watch.tool;
  // A capture while the portal runs settles the picker route.
  tool.write("capture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectLine(portal, "screenshot");
  portal.answer("cancel");
  expectEvent(tool, "cancelled");

  portal.killFrontend();
  // The watch goes on: the host's commands still work (the picker is gone
  // with the portal).
  tool.write("suspend\nresume\ncapture\n");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectEvent(tool, "error");

  portal.startFrontend();
  auto again = expectBind(portal);
  EXPECT_EQ(again.rest, watch.bind.rest);
  portal.answer("bound");
  expectSilence(tool);  // no second "ready"
  portal.answer("activate");
  expectEvent(tool, "requested");
  expectEvent(tool, "picker-opened");
  expectLine(portal, "screenshot");
  portal.answer("cancel");
  expectEvent(tool, "cancelled");
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(expectLine(portal, "session-closed"), again.session);
  EXPECT_EQ(tool.errors(), "");
}

TEST(PortalShortcut, AnX11SessionKeepsTheKeyGrab) {
  PortalBus portal(PortalBus::With::shortcuts);
  TempDir runtime, folder;
  auto env = wayland(portal, runtime);
  env["WAYLAND_DISPLAY"] = "";
  env["XDG_SESSION_TYPE"] = "x11";
  env["DISPLAY"] = Desk::get().server().display();
  Process tool({kTool, "--watch", folder.path(), "Control+Shift+F7"}, env);
  expectEvent(tool, "ready");
  EXPECT_EQ(portal.backendLine(300ms), std::nullopt);
  tool.closeStdin();
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.errors(), "");
}

}  // namespace
}  // namespace grabtest
