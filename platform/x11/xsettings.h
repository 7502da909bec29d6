// The XSETTINGS property (_XSETTINGS_SETTINGS on the settings manager's
// window): a byte-order mark, a serial, a count and one typed entry per
// setting. It comes from another client, so every length is checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace platform::x11 {

struct XSetting {
  enum class Type { integer, string, color };
  Type type = Type::integer;
  std::int32_t integer = 0;  // for Type::integer
  std::string text;          // for Type::string
};

// The settings by name, or nothing when the data is not a well-formed
// property: an unknown byte order or type, a length that runs past the end,
// fewer entries than announced, or a name given twice (toolkits drop such a
// property whole, so this reader does too). Bytes after the announced
// entries are ignored.
std::optional<std::map<std::string, XSetting>> parseXSettings(std::span<const std::uint8_t> data);

}  // namespace platform::x11
