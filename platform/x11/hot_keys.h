#pragma once

#include "platform/hot_key.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// Passive key grabs on the root window, one for each combination of the
// lock modifiers (none, CapsLock, NumLock, both), so that a lit lock key does
// not break the shortcut. Every grab is checked; one refused grab undoes the
// rest. Command is the Super key, Control and "CommandOrControl" Control,
// Alt Mod1.
class X11HotKeys : public HotKeys {
 public:
  explicit X11HotKeys(Connection* connection) : connection_(connection) {}
  void registerHotKey(uint32_t keyCode, uint32_t modifiers, std::function<void()> onPress,
                      std::function<void(int)> onResult) override;
  int probeHotKey(uint32_t keyCode, uint32_t modifiers) override;
  void unregisterHotKey() override;

 private:
  int grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> onPress);

  Connection* connection_;
  unsigned keycode_ = 0;
  unsigned modifiers_ = 0;
  unsigned relevant_ = 0;  // the modifiers a press is compared on
  unsigned lockMasks_[4] = {};
  bool registered_ = false;
  bool handlerInstalled_ = false;
  std::function<void()> onPress_;
};

}  // namespace platform::x11
