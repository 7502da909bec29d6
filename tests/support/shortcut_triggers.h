// Shortcuts as the host writes them and the trigger the portal route hands
// to the desktop for each: modifiers in one fixed order, keys by xkbcommon's
// names, repeated modifiers counted once.
#pragma once

namespace testsupport {

struct ShortcutTriggerCase {
  const char* shortcut;
  const char* trigger;
};

inline constexpr ShortcutTriggerCase kShortcutTriggers[] = {
    {"CommandOrControl+Shift+A", "CTRL+SHIFT+a"},
    {"Command+Shift+4", "SHIFT+LOGO+4"},
    {"Alt+Space", "ALT+space"},
    {"Control+F12", "CTRL+F12"},
    {"Shift+Control+F12", "CTRL+SHIFT+F12"},
    {"Command+Alt+Control+Shift+Escape", "CTRL+ALT+SHIFT+LOGO+Escape"},
    {"Control+Alt+PageUp", "CTRL+ALT+Prior"},
    {"Command+Command+PageDown", "LOGO+Next"},
    {"Shift+Alt+/", "ALT+SHIFT+slash"},
    {"Command+Backspace", "LOGO+BackSpace"},
};

}  // namespace testsupport
