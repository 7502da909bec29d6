#include "platform/x11/hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/key_codes.h"

namespace platform::x11 {
namespace {

enum RegisterResult : int { kOk = 0, kNoDisplay = 1, kNoKey = 2, kRefused = 3 };

// The modifier bit that one of the keys is mapped to, or 0.
unsigned modifierOf(Display* display, std::initializer_list<KeySym> keys) {
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (KeySym key : keys) {
    KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) continue;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
      for (int i = 0; i < map->max_keypermod; ++i) {
        if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
          mask = 1u << modifier;
          break;
        }
      }
    }
    if (mask) break;
  }
  XFreeModifiermap(map);
  return mask;
}

unsigned numLockMask(Display* display) { return modifierOf(display, {XK_Num_Lock}); }

// Super is Mod4 on every common keymap; the map says where it really is.
unsigned superMask(Display* display) {
  unsigned mask = modifierOf(display, {XK_Super_L, XK_Super_R});
  return mask ? mask : Mod4Mask;
}

// The server's key for a key of the table. First the key that types the
// table's symbol in any group of the keymap, base levels and the first group
// preferred, so the shortcut follows the layout where it has the symbol;
// else (a layout without Latin letters, say) the key at the table's
// position, found by its XKB name, since the table's codes are positions.
KeyCode serverKey(Display* display, uint32_t keyCode) {
  KeySym sym = keySymForKeyCode(keyCode);
  const char* name = xkbKeyNameForKeyCode(keyCode);
  if (sym == NoSymbol || !name) return 0;
  KeyCode found = 0;
  if (XkbDescPtr map = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
    for (int group = 0; group < XkbNumKbdGroups && !found; ++group) {
      for (int level = 0; level < XkbMaxShiftLevel && !found; ++level) {
        for (int key = map->min_key_code; key <= map->max_key_code; ++key) {
          if (group < XkbKeyNumGroups(map, key) && level < XkbKeyGroupWidth(map, key, group) &&
              XkbKeySymEntry(map, key, level, group) == sym) {
            found = static_cast<KeyCode>(key);
            break;
          }
        }
      }
    }
    XkbFreeClientMap(map, 0, True);
  }
  if (found) return found;
  XkbDescPtr keyboard = XkbAllocKeyboard();
  if (!keyboard) return 0;
  if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
      keyboard->names->keys) {
    for (int key = keyboard->min_key_code; key <= keyboard->max_key_code; ++key) {
      if (std::strncmp(keyboard->names->keys[key].name, name, XkbKeyNameLength) == 0) {
        found = static_cast<KeyCode>(key);
        break;
      }
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

unsigned xModifiers(uint32_t modifiers, unsigned super) {
  unsigned mask = 0;
  // Command is the Super key, as in the desktop's own shortcuts; Control
  // (which "CommandOrControl" also names) is Control.
  if (modifiers & kCommandKey) mask |= super;
  if (modifiers & kControlKey) mask |= ControlMask;
  if (modifiers & kOptionKey) mask |= Mod1Mask;
  if (modifiers & kShiftKey) mask |= ShiftMask;
  return mask;
}

}  // namespace

void X11HotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers, std::function<void()> onPress,
                                std::function<void(int)> onResult) {
  // The X server answers a grab at once.
  onResult(grab(keyCode, modifiers, std::move(onPress)));
}

int X11HotKeys::probeHotKey(uint32_t keyCode, uint32_t modifiers) {
  int status = grab(keyCode, modifiers, nullptr);
  if (status == kOk) unregisterHotKey();
  return status;
}

int X11HotKeys::grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> onPress) {
  if (!connection_) return kNoDisplay;
  if (registered_) unregisterHotKey();
  Display* display = connection_->display();
  KeyCode code = serverKey(display, keyCode);
  if (code == 0) return kNoKey;

  unsigned numLock = numLockMask(display);
  unsigned super = superMask(display);
  unsigned mods = xModifiers(modifiers, super);
  unsigned locks[4] = {0, LockMask, numLock, LockMask | numLock};
  xcb_void_cookie_t cookies[4];
  int count = numLock ? 4 : 2;  // without a NumLock modifier two variants cover everything
  for (int i = 0; i < count; ++i) {
    cookies[i] = xcb_grab_key_checked(connection_->xcb(), 0, connection_->root(),
                                      static_cast<uint16_t>(mods | locks[i]), code,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  bool refused = false;
  bool granted[4] = {};
  for (int i = 0; i < count; ++i) {
    xcb_generic_error_t* error = xcb_request_check(connection_->xcb(), cookies[i]);
    granted[i] = error == nullptr;
    if (error) refused = true;
    std::free(error);
  }
  if (refused) {
    for (int i = 0; i < count; ++i) {
      if (granted[i])
        xcb_ungrab_key(connection_->xcb(), code, connection_->root(),
                       static_cast<uint16_t>(mods | locks[i]));
    }
    xcb_flush(connection_->xcb());
    return kRefused;
  }

  keycode_ = code;
  modifiers_ = mods;
  relevant_ = ControlMask | Mod1Mask | ShiftMask | super;
  for (int i = 0; i < 4; ++i) lockMasks_[i] = i < count ? locks[i] : locks[i % 2];
  registered_ = true;
  onPress_ = std::move(onPress);
  if (!handlerInstalled_) {
    handlerInstalled_ = true;
    connection_->addHandler([this](XEvent& event) {
      if (!registered_ || event.type != KeyPress) return;
      const XKeyEvent& key = event.xkey;
      if (key.keycode != keycode_ || (key.state & relevant_) != modifiers_) return;
      // The passive grab turned into an active keyboard grab that lasts until
      // the key comes up; release it now, or a capture program started by
      // this press could not grab the keyboard while the user still holds
      // the shortcut.
      XUngrabKeyboard(connection_->display(), key.time);
      XFlush(connection_->display());
      if (onPress_) onPress_();
    });
  }
  connection_->scheduleDispatch();
  return kOk;
}

void X11HotKeys::unregisterHotKey() {
  if (!registered_ || !connection_) return;
  for (unsigned lock : lockMasks_) {
    xcb_ungrab_key(connection_->xcb(), static_cast<xcb_keycode_t>(keycode_), connection_->root(),
                   static_cast<uint16_t>(modifiers_ | lock));
  }
  xcb_flush(connection_->xcb());
  registered_ = false;
}

}  // namespace platform::x11
