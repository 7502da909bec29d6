// A listen-only tap on the changes of the modifier keys, in the terms the
// watchers use: a virtual key code of the key that changed and the modifier
// flags after the change.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Virtual key codes of the modifier keys.
inline constexpr uint32_t kKeyRightCommand = 54;
inline constexpr uint32_t kKeyCommand = 55;
inline constexpr uint32_t kKeyShift = 56;
inline constexpr uint32_t kKeyOption = 58;
inline constexpr uint32_t kKeyControl = 59;
inline constexpr uint32_t kKeyRightShift = 60;
inline constexpr uint32_t kKeyRightOption = 61;
inline constexpr uint32_t kKeyRightControl = 62;
inline constexpr uint32_t kKeyFunction = 63;

// Flag bits: one general bit per kind of modifier, and one device-dependent
// bit per key that tells left from right.
inline constexpr uint64_t kFlagShift = 0x20000;
inline constexpr uint64_t kFlagControl = 0x40000;
inline constexpr uint64_t kFlagOption = 0x80000;
inline constexpr uint64_t kFlagCommand = 0x100000;
inline constexpr uint64_t kFlagFunction = 0x800000;
inline constexpr uint64_t kFlagLeftControl = 0x1;
inline constexpr uint64_t kFlagLeftShift = 0x2;
inline constexpr uint64_t kFlagRightShift = 0x4;
inline constexpr uint64_t kFlagLeftCommand = 0x8;
inline constexpr uint64_t kFlagRightCommand = 0x10;
inline constexpr uint64_t kFlagLeftOption = 0x20;
inline constexpr uint64_t kFlagRightOption = 0x40;
inline constexpr uint64_t kFlagRightControl = 0x2000;

struct TapEvent {
  enum class Type {
    flagsChanged,  // a modifier key went down or came up
    tapDisabled,   // the system stopped the tap; no event follows
  };
  Type type = Type::flagsChanged;
  uint32_t keyCode = 0;
  uint64_t flags = 0;
};

using TapCallback = std::function<void(const TapEvent&)>;

class ModifierKeyTap {
 public:
  virtual ~ModifierKeyTap() = default;
  // Installs and enables the tap; callback then runs on the main queue for
  // every change. False when no tap can be made (nothing to listen to, or
  // not allowed to).
  virtual bool create(TapCallback callback) = 0;
};

}  // namespace platform
