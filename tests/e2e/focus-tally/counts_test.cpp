// Permission lines and counts on a private X server, input through XTEST.

// GoogleTest first: Xlib defines None as a macro.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/e2e/focus-tally/tally_fixture.h"
#include "tests/support/x_input.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using namespace tallytest;

// A window holding the keyboard grab: every key event reaches it, so the
// presses it sees, auto-repeat included, are the ones the server made.
class KeySink {
 public:
  explicit KeySink(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("no display");
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 300, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    grabbed_ = eventually([&] {
      return XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
             GrabSuccess;
    });
  }
  ~KeySink() { XCloseDisplay(display_); }
  bool grabbed() const { return grabbed_; }

  // Presses of keys that are not modifiers since the last call.
  int keyDowns() {
    XSync(display_, False);
    int count = 0;
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != KeyPress) continue;
      if (!IsModifierKey(XkbKeycodeToKeysym(display_, KeyCode(event.xkey.keycode), 0, 0))) ++count;
    }
    return count;
  }

 private:
  Display* display_;
  Window window_;
  bool grabbed_ = false;
};

class Counts : public ::testing::Test {
 protected:
  // No window manager: nothing else takes the pointer or the keyboard, and
  // the server handles motion at full speed.
  static void SetUpTestSuite() { server_ = new XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    tool_ = startTally(server_->env());
    auto first = nextLine(*tool_);
    ASSERT_TRUE(first);
    ASSERT_EQ(*first, (Json{{"perm", "input-granted"}}));
  }
  void TearDown() override {
    if (tool_) {
      EXPECT_EQ(tool_->errors(), "");
    }
  }

  static XServer* server_;
  std::unique_ptr<Process> tool_;
};

XServer* Counts::server_ = nullptr;

TEST_F(Counts, KeyDownsAndMouseEventsOfOneInterval) {
  XInput input(server_->display());
  KeySink sink(server_->display());
  ASSERT_TRUE(sink.grabbed());
  // Quick repeats so that a short hold gives several.
  XkbSetAutoRepeatRate(input.display(), XkbUseCoreKbd, 150, 25);
  XAutoRepeatOn(input.display());
  input.moveTo(5, 5);

  int keys = 0;
  auto inject = [&] {
    sink.keyDowns();
    for (KeySym key : {XK_a, XK_b, XK_c}) input.chord({}, key);
    input.chord({XK_Shift_L}, XK_d);  // Shift alone counts nothing
    input.chord({}, XK_Control_L);
    input.chord({}, XK_Caps_Lock);
    input.chord({}, XK_Caps_Lock);
    input.keyDown(XK_e);  // held: auto-repeat
    std::this_thread::sleep_for(400ms);
    input.keyUp(XK_e);
    keys = sink.keyDowns();

    input.moveTo(40, 40);  // 3 moves
    input.moveTo(60, 45);
    input.moveTo(80, 50);
    for (unsigned button : {1u, 3u, 2u}) {  // 6 presses and releases
      input.buttonDown(button);
      input.buttonUp(button);
    }
    for (unsigned wheel : {4u, 5u, 6u}) {  // 3 wheel steps
      input.buttonDown(wheel);
      input.buttonUp(wheel);
    }
    input.drag(100, 100, 180, 140);  // 1 move, press, 8 drags, release
  };

  auto carried = countsOf(*tool_, inject);
  ASSERT_TRUE(carried);
  ASSERT_EQ(carried->size(), 1u);
  // a, b, c, d and e at least twice (its first press and a repeat).
  EXPECT_GE(keys, 6);
  EXPECT_EQ((*carried)[0], (Json{{"k", keys}, {"m", 23}}));
}

TEST_F(Counts, MoreThanTheLimitInOneIntervalGivesTheLimitThenZero) {
  XInput input(server_->display());
  Display* d = input.display();
  input.moveTo(10, 10);
  auto carried = countsOf(*tool_, [&] {
    // Every event moves the pointer, so every one is a motion event.
    for (int i = 0; i < 100'001; ++i)
      XTestFakeMotionEvent(d, -1, 100 + ((i + 1) & 1), 100, CurrentTime);
    XSync(d, False);
  });
  ASSERT_TRUE(carried);
  // countsOf stops at the first line after this one that counts nothing.
  ASSERT_EQ(carried->size(), 1u);
  EXPECT_EQ((*carried)[0], (Json{{"k", 0}, {"m", 100'000}}));
}

TEST_F(Counts, EventsTheServerStillHoldsCountInTheirInterval) {
  // With no client waiting for a reply or an event, the server keeps
  // recorded events to itself: the tick has to collect them.
  XInput input(server_->display());
  Display* d = input.display();
  input.moveTo(10, 10);
  auto carried = countsOf(*tool_, [&] {
    for (int x : {20, 30, 40}) XTestFakeMotionEvent(d, -1, x, 10, CurrentTime);
    XFlush(d);
  });
  ASSERT_TRUE(carried);
  ASSERT_EQ(carried->size(), 1u);
  EXPECT_EQ((*carried)[0], (Json{{"k", 0}, {"m", 3}}));
}

// A running watch follows the modifier map as it changes: a key that leaves
// the map counts as a key from then on, one that joins it counts no more.
TEST(TallyModifierMap, FollowsTheCurrentMap) {
  XServer server;
  auto tool = startTally(server.env());
  ASSERT_EQ(nextLine(*tool), (Json{{"perm", "input-granted"}}));
  XInput input(server.display());
  Display* d = input.display();
  // By key code: after the change no key may carry the Caps_Lock symbol.
  const KeyCode caps = XKeysymToKeycode(d, XK_Caps_Lock);
  const KeyCode a = XKeysymToKeycode(d, XK_a);
  ASSERT_NE(caps, 0);
  ASSERT_NE(a, 0);
  struct Step {
    const char* what;
    std::vector<std::string> change;
    KeyCode key;
    int presses;
    int counted;
  };
  const Step steps[] = {
      {"Caps Lock is a modifier at start", {}, caps, 2, 0},
      {"caps:escape takes it out of the map", {"/usr/bin/setxkbmap", "-option", "caps:escape"},
       caps, 3, 3},
      {"a joins mod3", {"/usr/bin/xmodmap", "-e", "add mod3 = a"}, a, 5, 0},
      {"and leaves it", {"/usr/bin/xmodmap", "-e", "remove mod3 = a"}, a, 4, 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.change.empty()) {
      ASSERT_EQ(server.client(step.change).status, 0);
      std::this_thread::sleep_for(300ms);  // the notice reaches the running watch
    }
    auto carried = countsOf(*tool, [&] {
      for (int i = 0; i < step.presses; ++i) {
        XTestFakeKeyEvent(d, step.key, True, CurrentTime);
        XTestFakeKeyEvent(d, step.key, False, CurrentTime);
      }
      XSync(d, False);
    });
    ASSERT_TRUE(carried);
    int keys = 0;
    for (const auto& line : *carried) keys += line["k"].get<int>();
    EXPECT_EQ(keys, step.counted);
  }
  EXPECT_EQ(tool->errors(), "");
}

TEST(TallyRequest, WritesNothingWhereverTheSwitchStands) {
  XServer server;
  const std::vector<std::vector<std::string>> vectors = {
      {"--request"}, {"a", "--request"}, {"--request", "b", "--request"}};
  for (auto env : {server.env(), std::map<std::string, std::string>{{"DISPLAY", ":4242"}}}) {
    for (const auto& args : vectors) {
      std::vector<std::string> argv{TOOL_FOCUS_TALLY};
      argv.insert(argv.end(), args.begin(), args.end());
      auto result = run(argv, env);
      EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
    }
  }
}

// A display number whose server is not running (no socket, no lock).
int freeDisplayNumber() {
  for (int n = 300 + getpid() % 500;; ++n) {
    struct stat st;
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0) return n;
  }
}

TEST(TallyWithoutServer, ReportsZerosUntilTheServerComesThenEnds) {
  std::string display = std::to_string(freeDisplayNumber());
  display.insert(display.begin(), ':');
  auto tool = startTally({{"DISPLAY", display}});
  auto first = nextLine(*tool);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (Json{{"perm", "input-denied"}}));
  for (int i = 0; i < 2; ++i) {
    auto line = nextLine(*tool);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, (Json{{"k", 0}, {"m", 0}}));
  }
  Process server({"/usr/bin/Xvfb", display, "-noreset", "-nolisten", "tcp"});
  std::optional<Json> line;
  for (int i = 0; i < 20; ++i) {
    line = nextLine(*tool);
    if (!line || *line != Json{{"k", 0}, {"m", 0}}) break;
  }
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (Json{{"perm", "input-ready"}}));
  EXPECT_EQ(tool->wait(5000ms), 0);
  EXPECT_EQ(tool->readAll(), "");
  EXPECT_EQ(tool->errors(), "");
}

TEST(TallyLostServer, TheTapEndsWithTheServer) {
  auto server = std::make_unique<XServer>();
  auto tool = startTally(server->env());
  auto first = nextLine(*tool);
  ASSERT_TRUE(first);
  ASSERT_EQ(*first, (Json{{"perm", "input-granted"}}));
  server.reset();
  auto line = nextReport(*tool);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, (Json{{"perm", "input-denied"}}));
  EXPECT_EQ(tool->wait(5000ms), 0);
  EXPECT_EQ(tool->readAll(), "");
  EXPECT_EQ(tool->errors(), "");
}

}  // namespace
