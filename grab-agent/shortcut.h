// Shortcut strings such as "CommandOrControl+Shift+A".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace grab {

using KeyTable = std::map<std::string, uint32_t>;

// The 73 key names and their ANSI-layout virtual key codes.
KeyTable keyTable();

struct Accelerator {
  uint32_t keyCode;
  uint32_t modifiers;
  bool operator==(const Accelerator&) const = default;
};

// Key code and modifier mask of a shortcut string; nothing for any malformed
// string (unknown key or modifier, no modifier, key not last).
std::optional<Accelerator> accelerator(const std::string& text, const KeyTable& keys);

}  // namespace grab
