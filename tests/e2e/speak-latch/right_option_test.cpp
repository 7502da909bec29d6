// Watching right Option on a real X server, keys pressed through XTEST by
// their XKB names.
// GoogleTest comes before Xlib, whose None macro clashes with its names.
#include "tests/e2e/speak-latch/latch_fixture.h"
#include "tests/support/xkb_keys.h"

namespace latchtest {
namespace {

// Holds a connection of its own for pressing keys, separate from the tool's, on the server that
// the tests share.
class RightOption : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(sharedServer().display().c_str());
    ASSERT_TRUE(display_);
    leftAlt_ = keycodeNamed(display_, "LALT");
    rightAlt_ = keycodeNamed(display_, "RALT");
    // Zero is never a valid X keycode, so it can mean that the name was not found.
    ASSERT_NE(leftAlt_, 0);
    ASSERT_NE(rightAlt_, 0);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when there may be no connection.
    if (!display_) return;
    // Key state lives in the shared server, so a key left down, as in the test of ignored input
    // lines, would carry over into the next test.
    fakeKey(display_, rightAlt_, false);
    fakeKey(display_, leftAlt_, false);
    XCloseDisplay(display_);
  }
  std::unique_ptr<Process> start() {
    auto tool = std::make_unique<Process>(std::vector<std::string>{kTool, "right-option"},
                                          sharedServer().env());
    // Keys may be pressed only after the ready line; an earlier press could come before the tool
    // is watching.
    expectLine(*tool, kReady);
    return tool;
  }

  Display* display_ = nullptr;
  KeyCode leftAlt_ = 0, rightAlt_ = 0;
};

TEST_F(RightOption, LeftAltNeverCountsAndRightAltCountsWhileLeftIsHeld) {
  auto tool = start();
  fakeKey(display_, leftAlt_, true);
  fakeKey(display_, leftAlt_, false);
  fakeKey(display_, leftAlt_, true);
  // The first line the tool writes is for the right key.
  fakeKey(display_, rightAlt_, true);
  expectLine(*tool, kDown);
  fakeKey(display_, rightAlt_, false);
  expectLine(*tool, kUp);
  fakeKey(display_, leftAlt_, false);
  fakeKey(display_, rightAlt_, true);
  // Reading down here also shows that the release of the left key wrote nothing in between.
  expectLine(*tool, kDown);
  fakeKey(display_, rightAlt_, false);
  expectLine(*tool, kUp);
  expectQuietEndOnClosedInput(*tool);
}

TEST_F(RightOption, TwoPressesWithoutReleaseGiveOneLine) {
  auto tool = start();
  fakeKey(display_, rightAlt_, true);
  fakeKey(display_, rightAlt_, true);
  fakeKey(display_, rightAlt_, false);
  // The lines are read after all three key events, so a second down would turn up where up is
  // expected.
  expectLine(*tool, kDown);
  expectLine(*tool, kUp);
  expectQuietEndOnClosedInput(*tool);
}

// An active grab sends ordinary key events to the grabbing client alone, yet the tool must still
// report both press and release.
TEST_F(RightOption, AKeyboardGrabOfAnotherClientDoesNotHideTheKey) {
  auto tool = start();
  Display* grabber = XOpenDisplay(sharedServer().display().c_str());
  ASSERT_TRUE(grabber);
  ASSERT_EQ(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime),
            GrabSuccess);
  XSync(grabber, False);
  fakeKey(display_, rightAlt_, true);
  expectLine(*tool, kDown);
  fakeKey(display_, rightAlt_, false);
  expectLine(*tool, kUp);
  // Closing the connection ends the grab, which would otherwise stay on the shared server.
  XCloseDisplay(grabber);
  expectQuietEndOnClosedInput(*tool);
}

TEST_F(RightOption, ClosingInputRightAfterReadyEndsQuietly) {
  auto tool = start();
  expectQuietEndOnClosedInput(*tool);
}

TEST_F(RightOption, InputLinesAreReadAndIgnored) {
  auto tool = start();
  ASSERT_TRUE(tool->write("down\nup\n{\"event\":\"x\"}\nno newline at the end"));
  fakeKey(display_, rightAlt_, true);
  expectLine(*tool, kDown);
  // The key is still held at this point: closing the input ends the tool without an up line,
  // unlike the loss of the server.
  expectQuietEndOnClosedInput(*tool);
}

TEST(RightOptionServerLost, KeyDownGivesUpThenDisabled) {
  // A private server, because the test destroys it and the shared one must survive.
  auto server = std::make_unique<XServer>();
  Process tool({kTool, "right-option"}, server->env());
  expectLine(tool, kReady);
  {
    Display* display = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(display);
    fakeKey(display, keycodeNamed(display, "RALT"), true);
    // Closed before the server goes, which would end this process too.
    XCloseDisplay(display);
  }
  expectLine(tool, kDown);
  // Waiting for down ensures the tool has seen the press before the server goes; the up line that
  // follows depends on it.
  server.reset();
  expectLine(tool, kUp);
  expectLine(tool, kDisabled);
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
  EXPECT_EQ(tool.errors(), "");
}

// With no key held there is no press to close, so disabled is the first line after ready.
TEST(RightOptionServerLost, KeyUpGivesDisabledOnly) {
  auto server = std::make_unique<XServer>();
  Process tool({kTool, "right-option"}, server->env());
  expectLine(tool, kReady);
  server.reset();
  expectLine(tool, kDisabled);
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.readAll(), "");
}

}  // namespace
}  // namespace latchtest
