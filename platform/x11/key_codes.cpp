/*
 * Translates the shortcut table's key codes into X terms through one constant table that is
 * searched from the front. Both lookups share that search and differ only in the column they
 * return, so the symbol and the position for a code come from the same row. The hot key code asks
 * for both and gives up if either is missing; it looks for the symbol in the server's keymap first
 * and falls back to the position name.
 */
#include "platform/x11/key_codes.h"

#include <X11/keysym.h>

#include <array>

namespace platform::x11 {
namespace {

struct Key {
  uint32_t code;
  KeySym sym;
  // At most four characters, the length serverKey compares; a shorter name such as "UP" matches
  // because the comparison stops at the terminating zero.
  const char* name;  // the position: XKB's name of the key there
};

// Every key of the shortcut table: the symbol it types on an ANSI keyboard
// and the key's position.
constexpr std::array<Key, 73> kKeys{{
    {0x00, XK_a, "AC01"},      {0x01, XK_s, "AC02"},         {0x02, XK_d, "AC03"},
    {0x03, XK_f, "AC04"},      {0x04, XK_h, "AC06"},         {0x05, XK_g, "AC05"},
    {0x06, XK_z, "AB01"},      {0x07, XK_x, "AB02"},         {0x08, XK_c, "AB03"},
    {0x09, XK_v, "AB04"},      {0x0B, XK_b, "AB05"},         {0x0C, XK_q, "AD01"},
    {0x0D, XK_w, "AD02"},      {0x0E, XK_e, "AD03"},         {0x0F, XK_r, "AD04"},
    {0x10, XK_y, "AD06"},      {0x11, XK_t, "AD05"},         {0x12, XK_1, "AE01"},
    {0x13, XK_2, "AE02"},      {0x14, XK_3, "AE03"},         {0x15, XK_4, "AE04"},
    {0x16, XK_6, "AE06"},      {0x17, XK_5, "AE05"},         {0x18, XK_equal, "AE12"},
    {0x19, XK_9, "AE09"},      {0x1A, XK_7, "AE07"},         {0x1B, XK_minus, "AE11"},
    {0x1C, XK_8, "AE08"},      {0x1D, XK_0, "AE10"},         {0x1E, XK_bracketright, "AD12"},
    {0x1F, XK_o, "AD09"},      {0x20, XK_u, "AD07"},         {0x21, XK_bracketleft, "AD11"},
    {0x22, XK_i, "AD08"},      {0x23, XK_p, "AD10"},         {0x24, XK_Return, "RTRN"},
    {0x25, XK_l, "AC09"},      {0x26, XK_j, "AC07"},         {0x27, XK_apostrophe, "AC11"},
    {0x28, XK_k, "AC08"},      {0x29, XK_semicolon, "AC10"}, {0x2A, XK_backslash, "BKSL"},
    {0x2B, XK_comma, "AB08"},  {0x2C, XK_slash, "AB10"},     {0x2D, XK_n, "AB06"},
    {0x2E, XK_m, "AB07"},      {0x2F, XK_period, "AB09"},    {0x30, XK_Tab, "TAB"},
    {0x31, XK_space, "SPCE"},  {0x32, XK_grave, "TLDE"},     {0x33, XK_BackSpace, "BKSP"},
    {0x35, XK_Escape, "ESC"},  {0x7A, XK_F1, "FK01"},        {0x78, XK_F2, "FK02"},
    {0x63, XK_F3, "FK03"},     {0x76, XK_F4, "FK04"},        {0x60, XK_F5, "FK05"},
    {0x61, XK_F6, "FK06"},     {0x62, XK_F7, "FK07"},        {0x64, XK_F8, "FK08"},
    {0x65, XK_F9, "FK09"},     {0x6D, XK_F10, "FK10"},       {0x67, XK_F11, "FK11"},
    {0x6F, XK_F12, "FK12"},    {0x7B, XK_Left, "LEFT"},      {0x7C, XK_Right, "RGHT"},
    {0x7D, XK_Down, "DOWN"},   {0x7E, XK_Up, "UP"},          {0x73, XK_Home, "HOME"},
    {0x77, XK_End, "END"},     {0x74, XK_Prior, "PGUP"},     {0x79, XK_Next, "PGDN"},
    {0x75, XK_Delete, "DELE"},
}};

// Null for a code without a row, such as 0x0A. The codes have gaps and are not in order, so they
// cannot serve as indexes. Code 0 is a real key (XK_a), so absence has to be told by the pointer.
const Key* find(uint32_t keyCode) {
  for (auto& key : kKeys)
    if (key.code == keyCode) return &key;
  return nullptr;
}

}  // namespace

// An unknown code gives NoSymbol, which serverKey turns into keycode 0 and grab into kNoKey.
KeySym keySymForKeyCode(uint32_t keyCode) {
  auto key = find(keyCode);
  return key ? key->sym : NoSymbol;
}

// Needed where no key types the symbol: 0x0C then resolves to the key named "AD01", whatever that
// key types. The string is a literal, so callers must not free it.
const char* xkbKeyNameForKeyCode(uint32_t keyCode) {
  auto key = find(keyCode);
  return key ? key->name : nullptr;
}

}  // namespace platform::x11
