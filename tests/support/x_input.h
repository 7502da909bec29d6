// Input injected through XTEST from the test itself, on its own connection.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "tests/support/process.h"

namespace testsupport {

class XInput {
 public:
  explicit XInput(const std::string& display);
  ~XInput();
  Display* display() const { return display_; }

  void keyDown(KeySym sym);
  void keyUp(KeySym sym);
  // Presses the modifiers, taps the key, releases the modifiers.
  void chord(std::initializer_list<KeySym> modifiers, KeySym key);
  void moveTo(int x, int y);
  void buttonDown(unsigned button = 1);
  void buttonUp(unsigned button = 1);
  // Drags with button 1 from one root point to another in a few steps.
  void drag(int fromX, int fromY, int toX, int toY);
  // Locks or unlocks modifiers (LockMask for CapsLock, Mod2Mask for NumLock).
  void lockModifiers(unsigned mask, bool locked);
  // Whether some client holds an active pointer grab.
  bool pointerGrabbed();
  bool waitForPointerGrab(Millis timeout = 5000ms);
  void sync();

 private:
  Display* display_;
};

}  // namespace testsupport
