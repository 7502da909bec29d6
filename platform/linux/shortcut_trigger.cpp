/*
 * Turns a key code and modifier bits into the text of a shortcut trigger, by a linear search
 * through a fixed table and a prefix for each modifier that is set.
 */
#include "platform/linux/shortcut_trigger.h"

#include <array>
#include <utility>

#include "platform/hot_key.h"

namespace platform::linux_desktop {
namespace {

// The symbol each key of the shortcut table types on an ANSI keyboard, by
// the name xkbcommon gives it (its canonical name: "Prior", not "Page_Up").
constexpr std::array<std::pair<uint32_t, const char*>, 73> kSymbolNames{{
    {0x00, "a"},      {0x01, "s"},         {0x02, "d"},
    {0x03, "f"},      {0x04, "h"},         {0x05, "g"},
    {0x06, "z"},      {0x07, "x"},         {0x08, "c"},
    {0x09, "v"},      {0x0B, "b"},         {0x0C, "q"},
    {0x0D, "w"},      {0x0E, "e"},         {0x0F, "r"},
    {0x10, "y"},      {0x11, "t"},         {0x12, "1"},
    {0x13, "2"},      {0x14, "3"},         {0x15, "4"},
    {0x16, "6"},      {0x17, "5"},         {0x18, "equal"},
    {0x19, "9"},      {0x1A, "7"},         {0x1B, "minus"},
    {0x1C, "8"},      {0x1D, "0"},         {0x1E, "bracketright"},
    {0x1F, "o"},      {0x20, "u"},         {0x21, "bracketleft"},
    {0x22, "i"},      {0x23, "p"},         {0x24, "Return"},
    {0x25, "l"},      {0x26, "j"},         {0x27, "apostrophe"},
    {0x28, "k"},      {0x29, "semicolon"}, {0x2A, "backslash"},
    {0x2B, "comma"},  {0x2C, "slash"},     {0x2D, "n"},
    {0x2E, "m"},      {0x2F, "period"},    {0x30, "Tab"},
    {0x31, "space"},  {0x32, "grave"},     {0x33, "BackSpace"},
    {0x35, "Escape"}, {0x7A, "F1"},        {0x78, "F2"},
    {0x63, "F3"},     {0x76, "F4"},        {0x60, "F5"},
    {0x61, "F6"},     {0x62, "F7"},        {0x64, "F8"},
    {0x65, "F9"},     {0x6D, "F10"},       {0x67, "F11"},
    {0x6F, "F12"},    {0x7B, "Left"},      {0x7C, "Right"},
    {0x7D, "Down"},   {0x7E, "Up"},        {0x73, "Home"},
    {0x77, "End"},    {0x74, "Prior"},     {0x79, "Next"},
    {0x75, "Delete"},
}};

}  // namespace

// Key code 0x74 with kOptionKey and kCommandKey gives "ALT+LOGO+Prior". Key code 0x0A is not in
// the table and gives nothing.
std::optional<std::string> shortcutTrigger(uint32_t keyCode, uint32_t modifiers) {
  const char* symbol = nullptr;
  // The search runs to the end, so the last match wins. The array's size must therefore equal its
  // number of entries: a spare one would be {0, nullptr} and wipe out the match for "a", whose
  // code is 0.
  for (auto& [code, name] : kSymbolNames)
    if (code == keyCode) symbol = name;
  // Tested on the symbol because 0 is a valid key code.
  if (!symbol) return std::nullopt;
  std::string trigger;
  // The fixed order gives equal modifier sets equal text; bits other than these four are ignored.
  if (modifiers & kControlKey) trigger += "CTRL+";
  if (modifiers & kOptionKey) trigger += "ALT+";
  if (modifiers & kShiftKey) trigger += "SHIFT+";
  if (modifiers & kCommandKey) trigger += "LOGO+";
  // Shift does not change the symbol: 0x12 with kShiftKey is "SHIFT+1".
  return trigger + symbol;
}

}  // namespace platform::linux_desktop
