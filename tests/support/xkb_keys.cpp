/*
 * Finds a key code by searching the keyboard's XKB name table, and sends key events by code.
 */
#include "tests/support/xkb_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>

namespace testsupport {

KeyCode keycodeNamed(Display* display, const char* name) {
  XkbDescPtr description = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!description) return 0;
  // X key codes start at 8, so 0 can stand for "not found".
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask, description) == Success && description->names) {
    for (int code = description->min_key_code; code <= description->max_key_code; ++code) {
      // Names fill a fixed field of four bytes and may lack a terminating zero, hence the bounded
      // comparison.
      if (std::strncmp(description->names->keys[code].name, name, XkbKeyNameLength) == 0) {
        found = static_cast<KeyCode>(code);
        break;
      }
    }
  }
  XkbFreeKeyboard(description, 0, True);
  return found;
}

void fakeKey(Display* display, KeyCode code, bool down) {
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  XSync(display, False);
}

}  // namespace testsupport
