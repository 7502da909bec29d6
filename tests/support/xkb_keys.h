// Keys known by their XKB names, pressed through XTEST by key code: a key
// symbol such as Alt_R can stand on more than one key.
#pragma once

#include <X11/Xlib.h>

namespace testsupport {

// The key code whose XKB name is name ("RALT", "LALT", ...) in the core
// keyboard's map; 0 when there is none.
KeyCode keycodeNamed(Display* display, const char* name);

// Presses or releases the key and waits until the server has it.
void fakeKey(Display* display, KeyCode code, bool down);

}  // namespace testsupport
