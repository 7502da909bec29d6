// Registering the shortcut: refused while another client holds any lock
// variant of it, released after a probe, and firing with lock keys lit.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

// Xlib error handlers are plain functions without a user pointer, so the result reaches grab()
// through this variable.
bool accessRefused = false;

// Replaces Xlib's default handler, which would end the test process on the first error. BadAccess
// is what the server reports when another client already holds the same key and modifiers.
int noteError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess) accessRefused = true;
  return 0;
}

// Another X client, on its own connection, holding passive key grabs.
class OtherClient {
 public:
  // The separate connection is what makes this another client: the server refuses a grab only when
  // a different client holds it.
  OtherClient() : display_(XOpenDisplay(Desk::get().server().display().c_str())) {}
  // Closing the connection makes the server drop every grab made on it, so the object's scope
  // decides how long the keys are held.
  ~OtherClient() { XCloseDisplay(display_); }

  // Grabs the key with exactly these modifiers; false if someone holds it.
  bool grab(KeySym key, unsigned modifiers) {
    // The handler is process-wide, so it is put in place only for this one request and then
    // restored.
    auto previous = XSetErrorHandler(noteError);
    accessRefused = false;
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    // XGrabKey gets no reply, and a refusal arrives later as an error. The round trip forces it in
    // before the old handler returns and the flag is read; without it a refused grab could look
    // like a success.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !accessRefused;
  }

 private:
  Display* display_;
};

// The tests below build their lock variants from this mask; NumLockIsOnModTwo checks that it fits
// the running server.
constexpr unsigned kNumLock = Mod2Mask;  // where the server's keymap puts Num_Lock
constexpr unsigned kControlShift = ControlMask | ShiftMask;

TEST(Registration, NumLockIsOnModTwo) {
  Display* d = Desk::get().display();
  XModifierKeymap* map = XGetModifierMapping(d);
  KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
  bool found = false;
  // The map is a flat array with max_keypermod key codes per modifier. Mod2MapIndex is 4, so with
  // 4 keys per modifier this looks at entries 16 to 19.
  for (int i = 0; i < map->max_keypermod; ++i)
    found |= map->modifiermap[Mod2MapIndex * map->max_keypermod + i] == numLock;
  XFreeModifiermap(map);
  ASSERT_TRUE(found);
}

TEST(Registration, AShortcutHeldByAnotherClientIsRefusedInEveryForm) {
  struct Held {
    const char* name;
    unsigned locks;
  } variants[] = {{"plain", 0},
                  {"CapsLock", LockMask},
                  {"NumLock", kNumLock},
                  {"both locks", LockMask | kNumLock}};
  TempDir folder;
  for (auto& held : variants) {
    SCOPED_TRACE(held.name);
    // Lives for one variant only: its destructor frees the chord before the next variant is
    // grabbed, so each refusal is caused by a single held form.
    OtherClient other;
    // Fatal, because without this grab the refusals expected below would prove nothing.
    ASSERT_TRUE(other.grab(XK_g, kControlShift | held.locks));
    for (const char* mode : {"--probe", "--watch", "--watch-disabled"}) {
      SCOPED_TRACE(mode);
      auto result =
          run({kTool, mode, folder.path(), "Control+Shift+G"}, Desk::get().env(), "", 5000ms);
      EXPECT_EQ(result.status, 3);
      EXPECT_EQ(result.out, "{\"event\":\"refused\"}\n");
      EXPECT_EQ(result.err, "");
    }
  }
  // A refused registration undid its other grabs: every variant is free.
  OtherClient after;
  // The cast gives all four values the same type, which the braced list needs: LockMask alone is a
  // signed int. The grabs do not disturb one another, as each has different modifiers.
  for (unsigned locks : {0u, unsigned(LockMask), kNumLock, LockMask | kNumLock})
    EXPECT_TRUE(after.grab(XK_g, kControlShift | locks)) << locks;
}

TEST(Registration, AFreeShortcutProbesSilentlyAndIsReleased) {
  TempDir folder;
  // "CommandOrControl" is Control here, "Command" the Super key (Mod4),
  // "Alt" is Mod1.
  struct Case {
    // The key and modifiers are the X chord the shortcut text should stand for. They are used to
    // check that exactly this chord is free after the probe.
    const char* shortcut;
    KeySym key;
    unsigned modifiers;
  } cases[] = {{"CommandOrControl+Shift+H", XK_h, kControlShift},
               {"Command+Alt+F12", XK_F12, Mod4Mask | Mod1Mask},
               {"Control+Shift+Escape", XK_Escape, kControlShift}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.shortcut);
    auto result = run({kTool, "--probe", folder.path(), c.shortcut}, Desk::get().env(), "", 5000ms);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // Created after the probe has ended, so being able to grab all four lock variants shows that
    // the probe left none behind.
    OtherClient other;
    for (unsigned locks : {0u, unsigned(LockMask), kNumLock, LockMask | kNumLock})
      EXPECT_TRUE(other.grab(c.key, c.modifiers | locks)) << locks;
  }
  EXPECT_TRUE(listDir(folder.path()).empty());
}

// Command (Super) and Control are separate chords: one watch each, at once.
TEST(Registration, CommandAndControlAreSeparateChords) {
  auto& desk = Desk::get();
  TempDir folder;
  Process command({kTool, "--watch", folder.path(), "Command+Shift+L"}, desk.env());
  expectEvent(command, "ready");
  Process control({kTool, "--watch", folder.path(), "Control+Shift+L"}, desk.env());
  expectEvent(control, "ready");
  desk.input().chord({XK_Super_L, XK_Shift_L}, XK_l);
  expectEvent(command, "requested");
  expectEvent(command, "picker-opened");
  expectSilence(control, 200ms);
  // Ends the first picker before the other chord is tried. The cancelled line alone is not relied
  // on: the test also waits for the grab to be gone, and stops if it stays.
  command.write("suspend\n");
  expectEvent(command, "cancelled");
  ASSERT_TRUE(desk.waitForGrab(false));
  desk.input().chord({XK_Control_L, XK_Shift_L}, XK_l);
  expectEvent(control, "requested");
  expectEvent(control, "picker-opened");
  expectSilence(command, 200ms);
  for (Process* agent : {&command, &control}) {
    // Closing standard input is how a watch is asked to end; it must then exit with status 0
    // within two seconds.
    agent->closeStdin();
    EXPECT_EQ(agent->wait(2000ms), 0);
    EXPECT_EQ(agent->errors(), "");
  }
  EXPECT_TRUE(listDir(folder.path()).empty());
}

TEST(Registration, TheWatchHoldsItsShortcutWhileItRuns) {
  TempDir folder;
  Process agent({kTool, "--watch", folder.path(), "Control+Shift+J"}, Desk::get().env());
  expectEvent(agent, "ready");
  {
    // The inner scope closes this connection before the probe below runs, so the probe's refusal
    // can only be due to the watch.
    OtherClient other;
    for (unsigned locks : {0u, unsigned(LockMask), kNumLock, LockMask | kNumLock})
      EXPECT_FALSE(other.grab(XK_j, kControlShift | locks)) << locks;
  }
  auto second =
      run({kTool, "--probe", folder.path(), "Control+Shift+J"}, Desk::get().env(), "", 5000ms);
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.out, "{\"event\":\"refused\"}\n");
  agent.closeStdin();
  EXPECT_EQ(agent.wait(2000ms), 0);
  EXPECT_EQ(agent.errors(), "");
}

// Each shortcut fires on its own chord, from either key of a modifier, and
// not on a chord with a modifier more or less.
TEST(Registration, ShortcutsFireOnExactlyTheirChord) {
  auto& desk = Desk::get();
  auto& input = desk.input();
  TempDir folder;
  // The modifiers are the keys physically pressed, not those the shortcut names. Where fires is
  // false they differ, as with Control+Shift+Super+A against "CommandOrControl+Shift+A": an extra
  // modifier must keep it quiet.
  struct Case {
    const char* shortcut;
    std::vector<KeySym> modifiers;
    KeySym key;
    bool fires;
  } cases[] = {
      {"CommandOrControl+Shift+A", {XK_Control_L, XK_Shift_L}, XK_a, true},
      {"CommandOrControl+Shift+A", {XK_Control_R, XK_Shift_R}, XK_a, true},
      {"CommandOrControl+Shift+A", {XK_Control_L}, XK_a, false},
      {"CommandOrControl+Shift+A", {XK_Control_L, XK_Shift_L, XK_Super_L}, XK_a, false},
      {"CommandOrControl+Shift+A", {XK_Control_L, XK_Shift_L, XK_Alt_L}, XK_a, false},
      {"Alt+Space", {XK_Alt_L}, XK_space, true},
      {"Control+F12", {XK_Control_L}, XK_F12, true},
      {"Command+Shift+4", {XK_Super_L, XK_Shift_L}, XK_4, true},
      {"Command+Shift+4", {XK_Control_L, XK_Shift_L}, XK_4, false},
      {"Command+Shift+A", {XK_Super_R, XK_Shift_L}, XK_a, true},
      {"Command+Shift+A", {XK_Control_L, XK_Shift_L}, XK_a, false},
      {"Control+Shift+A", {XK_Super_L, XK_Shift_L}, XK_a, false},
      {"Command+Alt+Control+Shift+Escape",
       {XK_Super_L, XK_Control_L, XK_Alt_L, XK_Shift_L},
       XK_Escape,
       true},
      {"Command+Alt+Control+Shift+Escape", {XK_Control_L, XK_Alt_L, XK_Shift_L}, XK_Escape, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.shortcut) + (c.fires ? " fires" : " stays quiet"));
    // A new watch for each case. The previous one has been waited for by then, so the same
    // shortcut can be registered again without being refused.
    Process agent({kTool, "--watch", folder.path(), c.shortcut}, desk.env());
    expectEvent(agent, "ready");
    // Modifiers go down in order and come up in reverse around the key: Control, Shift, A down,
    // then A, Shift, Control up. The key's press therefore reaches the server with the full set of
    // modifiers held.
    for (KeySym m : c.modifiers) input.keyDown(m);
    input.keyDown(c.key);
    input.keyUp(c.key);
    for (auto m = c.modifiers.rbegin(); m != c.modifiers.rend(); ++m) input.keyUp(*m);
    if (c.fires) {
      expectEvent(agent, "requested");
      expectEvent(agent, "picker-opened");
    } else {
      // Nothing announces a chord that was ignored, so silence for 200 ms stands for it.
      expectSilence(agent, 200ms);
    }
    agent.closeStdin();
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(agent.errors(), "");
  }
  EXPECT_TRUE(listDir(folder.path()).empty());
}

TEST(Registration, LitLockKeysDoNotBreakTheShortcut) {
  auto& desk = Desk::get();
  auto& input = desk.input();
  TempDir folder;
  struct Lit {
    const char* name;
    unsigned mask;
  } cases[] = {
      {"none", 0}, {"CapsLock", LockMask}, {"NumLock", kNumLock}, {"both", LockMask | kNumLock}};
  for (auto& lit : cases) {
    SCOPED_TRACE(lit.name);
    Process agent({kTool, "--watch", folder.path(), "Control+Shift+K"}, desk.env());
    expectEvent(agent, "ready");
    // Lit only after "ready", so the shortcut was registered with the locks off and must still
    // fire once they are on.
    input.lockModifiers(lit.mask, true);
    input.chord({XK_Control_L, XK_Shift_L}, XK_k);
    // Clears both locks whatever the case lit, and does so before the events are checked, so a
    // missing event does not leave a lock on for the next case.
    input.lockModifiers(LockMask | kNumLock, false);
    expectEvent(agent, "requested");
    expectEvent(agent, "picker-opened");
    agent.closeStdin();
    EXPECT_EQ(agent.wait(2000ms), 0);
    EXPECT_EQ(agent.errors(), "");
  }
  // The lock keys are off again for the tests that follow.
  EXPECT_EQ(desk.lockedModifiers(), 0u);
  EXPECT_TRUE(listDir(folder.path()).empty());
}

}  // namespace
}  // namespace grabtest
