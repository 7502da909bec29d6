// Shortcuts under other keyboard layouts, on a private X server whose
// layout setxkbmap sets: the key is the one that types the shortcut's
// symbol in any group of the layout, else the key at the table's position.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

bool accessRefused = false;
int noteError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) accessRefused = true;
  return 0;
}

class KeyboardLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override { setLayout("us"); }

  void setLayout(const std::string& layout) {
    auto result = server_->client({"/usr/bin/setxkbmap", layout});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  // Presses Control+Shift and the key that types sym in the current layout;
  // whether the watch for "Control+Shift+A" took it as its shortcut.
  bool fires(Process& agent, KeySym sym) {
    XInput input(server_->display());  // a fresh connection knows the new layout
    EXPECT_NE(XKeysymToKeycode(input.display(), sym), 0) << "no key types " << sym;
    input.chord({XK_Control_L, XK_Shift_L}, sym);
    auto event = nextEvent(agent, 500ms);
    if (!event) return false;
    EXPECT_EQ(*event, (Json{{"event", "requested"}}));
    expectEvent(agent, "picker-opened");
    agent.write("suspend\n");
    expectEvent(agent, "cancelled");
    agent.write("resume\n");
    return true;
  }

  std::unique_ptr<Process> watch() {
    auto agent = std::make_unique<Process>(
        std::vector<std::string>{kTool, "--watch", folder.path(), "Control+Shift+A"},
        server_->env());
    expectEvent(*agent, "ready");
    return agent;
  }

  void end(Process& agent) {
    agent.closeStdin();
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(agent.errors(), "");
  }

  static inline XServer* server_ = nullptr;
  TempDir folder;
};

// No key types "a": the key where A sits on an ANSI keyboard (ф here).
TEST_F(KeyboardLayout, WithoutLatinLettersTheKeyAtThePositionCounts) {
  setLayout("ru");
  auto probe =
      run({kTool, "--probe", folder.path(), "Control+Shift+A"}, server_->env(), "", 5000ms);
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.out, "");
  auto agent = watch();
  EXPECT_TRUE(fires(*agent, XK_Cyrillic_ef));
  EXPECT_FALSE(fires(*agent, XK_Cyrillic_a));  // the key of F on an ANSI keyboard
  end(*agent);
}

// "refused" still means another client holds the chord, at that key.
TEST_F(KeyboardLayout, WithoutLatinLettersAHeldChordIsRefused) {
  setLayout("ru");
  Display* other = XOpenDisplay(server_->display().c_str());
  ASSERT_TRUE(other);
  auto previous = XSetErrorHandler(noteError);
  accessRefused = false;
  XGrabKey(other, XKeysymToKeycode(other, XK_Cyrillic_ef), ControlMask | ShiftMask,
           DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  XSetErrorHandler(previous);
  ASSERT_FALSE(accessRefused);
  auto probe =
      run({kTool, "--probe", folder.path(), "Control+Shift+A"}, server_->env(), "", 5000ms);
  EXPECT_EQ(probe.status, 3);
  EXPECT_EQ(probe.out, "{\"event\":\"refused\"}\n");
  XCloseDisplay(other);
}

// A layout that has the symbol elsewhere: the key that types it (AZERTY's A
// is where Q is on an ANSI keyboard).
TEST_F(KeyboardLayout, TheKeyThatTypesTheSymbolComesFirst) {
  setLayout("fr");
  auto agent = watch();
  EXPECT_TRUE(fires(*agent, XK_a));
  EXPECT_FALSE(fires(*agent, XK_q));  // the A position
  end(*agent);
}

// The symbol in the second group of the layout, while the first is active:
// AZERTY's A (second group) is on the key of й, not on the A position (ф).
TEST_F(KeyboardLayout, TheSymbolIsFoundInEveryGroup) {
  setLayout("ru,fr");
  auto agent = watch();
  EXPECT_TRUE(fires(*agent, XK_Cyrillic_shorti));
  EXPECT_FALSE(fires(*agent, XK_Cyrillic_ef));
  end(*agent);
}

}  // namespace
}  // namespace grabtest
