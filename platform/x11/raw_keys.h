#pragma once

#include <array>
#include <map>
#include <optional>

#include "platform/linux/modifier_flags.h"
#include "platform/modifier_key.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

// The modifier keys as every keyboard reports them: XInput 2 raw key events
// of all master devices, which no focus or grab of another client can hide.
// Keys are known by their XKB names (RALT is right Option whatever symbol
// it types), looked up in the keymap of the device the event came from.
// The Fn key never reaches X.
class X11RawKeyTap : public ModifierKeyTap {
 public:
  explicit X11RawKeyTap(Connection* connection) : connection_(connection) {}
  bool create(TapCallback callback) override;

 private:
  using Keymap = std::array<std::optional<linux_desktop::Modifier>, 256>;
  void handle(XEvent& event);
  const Keymap& keymap(int device);
  void report(const TapEvent& event);

  Connection* connection_;
  int xinputOpcode_ = -1;
  int xkbEventBase_ = -1;
  TapCallback callback_;
  linux_desktop::ModifierFlags flags_;
  std::map<int, Keymap> keymaps_;  // by source device
};

}  // namespace platform::x11
