// A shortcut in the form desktops take in their shortcut settings and the
// global-shortcuts portal: modifier names and a key symbol name joined by
// "+", such as "CTRL+SHIFT+a".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::linux_desktop {

// The trigger for a key code of the ANSI layout with the modifier bits of
// platform/hot_key.h: CTRL, ALT, SHIFT and LOGO (Command is the Super key, as
// on X11), then the key's xkbcommon symbol name. Nothing for a key code
// outside the shortcut key table.
std::optional<std::string> shortcutTrigger(uint32_t keyCode, uint32_t modifiers);

}  // namespace platform::linux_desktop
