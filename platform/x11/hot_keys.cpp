#include "platform/x11/hot_keys.h"

#include <X11/keysym.h>

#include <cstdlib>

#include "platform/x11/key_codes.h"

namespace platform::x11 {
namespace {

enum RegisterResult : int { kOk = 0, kNoDisplay = 1, kNoKey = 2, kRefused = 3 };

unsigned numLockMask(Display* display) {
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  if (numLock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) {
        mask = 1u << modifier;
        break;
      }
    }
  }
  XFreeModifiermap(map);
  return mask;
}

unsigned xModifiers(uint32_t modifiers) {
  unsigned mask = 0;
  // Command and Control both mean Control on this desktop.
  if (modifiers & (kCommandKey | kControlKey)) mask |= ControlMask;
  if (modifiers & kOptionKey) mask |= Mod1Mask;
  if (modifiers & kShiftKey) mask |= ShiftMask;
  return mask;
}

}  // namespace

int X11HotKeys::registerHotKey(uint32_t keyCode, uint32_t modifiers,
                               std::function<void()> onPress) {
  if (!connection_) return kNoDisplay;
  if (registered_) unregisterHotKey();
  Display* display = connection_->display();
  KeySym sym = keySymForKeyCode(keyCode);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (code == 0) return kNoKey;

  unsigned numLock = numLockMask(display);
  unsigned mods = xModifiers(modifiers);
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
  for (int i = 0; i < 4; ++i) lockMasks_[i] = i < count ? locks[i] : locks[i % 2];
  registered_ = true;
  onPress_ = std::move(onPress);
  if (!handlerInstalled_) {
    handlerInstalled_ = true;
    connection_->addHandler([this](XEvent& event) {
      if (!registered_ || event.type != KeyPress) return;
      const XKeyEvent& key = event.xkey;
      unsigned relevant = key.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
      if (key.keycode != keycode_ || relevant != modifiers_) return;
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
