/*
 * Sends fake key, button and motion events over one X connection that lives as long as the object.
 * Each sender ends with sync(), so the server has processed the event before the next call or the
 * test goes on.
 */
#include "tests/support/x_input.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>
#include <thread>

namespace testsupport {

XInput::XInput(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open " + display);
}

XInput::~XInput() { XCloseDisplay(display_); }

void XInput::sync() { XSync(display_, False); }

void XInput::keyDown(KeySym sym) {
  // Only the key itself is pressed: XK_a and XK_A normally share one key code, so a capital needs
  // Shift held as well.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), True, CurrentTime);
  sync();
}

void XInput::keyUp(KeySym sym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), False, CurrentTime);
  sync();
}

void XInput::chord(std::initializer_list<KeySym> modifiers, KeySym key) {
  for (KeySym m : modifiers) keyDown(m);
  keyDown(key);
  keyUp(key);
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) keyUp(*it);
}

void XInput::moveTo(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  sync();
}

void XInput::buttonDown(unsigned button) {
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  sync();
}

void XInput::buttonUp(unsigned button) {
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  sync();
}

void XInput::drag(int fromX, int fromY, int toX, int toY) {
  moveTo(fromX, fromY);
  buttonDown();
  // Multiplying before dividing makes step 8 land exactly on the target: from 0 to 100 the stops
  // are 12, 25, 37 and so on up to 100.
  for (int step = 1; step <= 8; ++step) {
    moveTo(fromX + (toX - fromX) * step / 8, fromY + (toY - fromY) * step / 8);
    std::this_thread::sleep_for(10ms);
  }
  buttonUp();
}

void XInput::lockModifiers(unsigned mask, bool locked) {
  // Only the bits in mask change; other locked modifiers keep their state.
  XkbLockModifiers(display_, XkbUseCoreKbd, mask, locked ? mask : 0);
  sync();
}

bool XInput::pointerGrabbed() {
  // Probes by trying to take the grab: success means no other client held it, so it is given back
  // at once. A grab held by this same connection would not be noticed.
  int result = XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(display_, CurrentTime);
  sync();
  return result == AlreadyGrabbed;
}

bool XInput::waitForPointerGrab(Millis timeout) {
  return eventually([&] { return pointerGrabbed(); }, timeout);
}

}  // namespace testsupport
