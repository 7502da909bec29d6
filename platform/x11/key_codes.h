#pragma once

#include <X11/X.h>

#include <cstdint>

namespace platform::x11 {

// The X key symbol of an ANSI-layout virtual key code, or NoSymbol.
KeySym keySymForKeyCode(uint32_t keyCode);

}  // namespace platform::x11
