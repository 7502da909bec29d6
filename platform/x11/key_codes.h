#pragma once

#include <X11/X.h>

#include <cstdint>

namespace platform::x11 {

// The X key symbol of an ANSI-layout virtual key code, or NoSymbol.
KeySym keySymForKeyCode(uint32_t keyCode);

// The XKB name of the key at that code's position on an ANSI keyboard (for
// example "AC01" for the A key), or nullptr.
const char* xkbKeyNameForKeyCode(uint32_t keyCode);

}  // namespace platform::x11
