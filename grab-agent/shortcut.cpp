/*
 * Parses shortcut text against two name tables. The text is cut at plus signs, the last piece is
 * looked up in the caller's key table, and the pieces before it are combined into a modifier mask.
 * Both lookups match exactly, including case, and one unknown name rejects the whole text.
 */
#include "grab-agent/shortcut.h"

#include <vector>

#include "platform/hot_key.h"

namespace grab {

// A has code 0, so a code of zero is a real key and cannot stand for a missing one.
KeyTable keyTable() {
  return {
      {"A", 0x00},         {"S", 0x01},        {"D", 0x02},         {"F", 0x03},
      {"H", 0x04},         {"G", 0x05},        {"Z", 0x06},         {"X", 0x07},
      {"C", 0x08},         {"V", 0x09},        {"B", 0x0B},         {"Q", 0x0C},
      {"W", 0x0D},         {"E", 0x0E},        {"R", 0x0F},         {"Y", 0x10},
      {"T", 0x11},         {"1", 0x12},        {"2", 0x13},         {"3", 0x14},
      {"4", 0x15},         {"6", 0x16},        {"5", 0x17},         {"=", 0x18},
      {"9", 0x19},         {"7", 0x1A},        {"-", 0x1B},         {"8", 0x1C},
      {"0", 0x1D},         {"]", 0x1E},        {"O", 0x1F},         {"U", 0x20},
      {"[", 0x21},         {"I", 0x22},        {"P", 0x23},         {"Return", 0x24},
      {"L", 0x25},         {"J", 0x26},        {"'", 0x27},         {"K", 0x28},
      {";", 0x29},         {"\\", 0x2A},       {",", 0x2B},         {"/", 0x2C},
      {"N", 0x2D},         {"M", 0x2E},        {".", 0x2F},         {"Tab", 0x30},
      {"Space", 0x31},     {"`", 0x32},        {"Backspace", 0x33}, {"Escape", 0x35},
      {"F1", 0x7A},        {"F2", 0x78},       {"F3", 0x63},        {"F4", 0x76},
      {"F5", 0x60},        {"F6", 0x61},       {"F7", 0x62},        {"F8", 0x64},
      {"F9", 0x65},        {"F10", 0x6D},      {"F11", 0x67},       {"F12", 0x6F},
      {"Left", 0x7B},      {"Right", 0x7C},    {"Down", 0x7D},      {"Up", 0x7E},
      {"Home", 0x73},      {"End", 0x77},      {"PageUp", 0x74},    {"PageDown", 0x79},
      {"Delete", 0x75},
  };
}

std::optional<Accelerator> accelerator(const std::string& text, const KeyTable& keys) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Runs once more when start equals the size, then ends because start moves past it. Empty pieces
  // are dropped, so text of plus signs alone leaves no pieces.
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    if (plus == std::string::npos) plus = text.size();
    if (plus > start) pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (pieces.empty()) return std::nullopt;
  auto key = keys.find(pieces.back());
  if (key == keys.end()) return std::nullopt;
  // A key needs at least one modifier: "F5" alone is refused although the table knows it.
  if (pieces.size() == 1) return std::nullopt;

  static const std::map<std::string, uint32_t> modifierBits = {
      {"Command", platform::kCommandKey}, {"CommandOrControl", platform::kCommandOrControlKey},
      {"Control", platform::kControlKey}, {"Alt", platform::kOptionKey},
      {"Shift", platform::kShiftKey},
  };
  uint32_t mask = 0;
  // Stops before the last piece, already taken as the key. "Control+Shift+A" joins the bits of
  // Control and Shift and returns them with key code 0; a repeated modifier changes nothing
  // because the bits are combined with OR.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    auto bit = modifierBits.find(pieces[i]);
    if (bit == modifierBits.end()) return std::nullopt;
    mask |= bit->second;
  }
  return Accelerator{key->second, mask};
}

}  // namespace grab
