/*
 * Turns the raw bytes of a settings property into a map of typed settings in one forward pass. The
 * first byte picks the byte order for a cursor, and each read checks the bytes left before it
 * moves that cursor. The first read that fails ends the parse, so a caller gets either every
 * announced entry or nothing, never a partial map.
 */
#include "platform/x11/xsettings.h"

namespace platform::x11 {
namespace {

// The byte-order values of the X protocol (X.h's LSBFirst and MSBFirst).
constexpr std::uint8_t kLsbFirst = 0;
constexpr std::uint8_t kMsbFirst = 1;

class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, bool msbFirst) : data_(data), msbFirst_(msbFirst) {}

  bool skip(std::size_t n) {
    // at_ never passes the size, so this subtraction cannot wrap; testing at_ + n instead could
    // overflow for a huge n.
    if (n > data_.size() - at_) return false;
    at_ += n;
    return true;
  }

  bool card8(std::uint8_t& out) {
    if (data_.size() - at_ < 1) return false;
    out = data_[at_++];
    return true;
  }

  bool card16(std::uint16_t& out) {
    std::uint32_t value;
    if (!read(2, value)) return false;
    out = static_cast<std::uint16_t>(value);
    return true;
  }

  bool card32(std::uint32_t& out) { return read(4, out); }

  // A string of n bytes followed by padding up to a multiple of four.
  bool padded(std::size_t n, std::string& out) {
    if (n > data_.size() - at_) return false;
    out.assign(reinterpret_cast<const char*>(data_.data() + at_), n);
    at_ += n;
    // The outer % 4 turns a padding of 4 into 0: n = 5 skips 3 bytes, n = 8 skips none. Missing
    // padding fails the read, even after the last entry.
    return skip((4 - n % 4) % 4);
  }

 private:
  bool read(std::size_t n, std::uint32_t& out) {
    if (n > data_.size() - at_) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Takes the most significant byte first in either order: for the LSB-first bytes 34 12
      // (hex), index 1 and then index 0 give 0x1234.
      std::uint32_t byte = data_[at_ + (msbFirst_ ? i : n - 1 - i)];
      out = (out << 8) | byte;
    }
    at_ += n;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  bool msbFirst_;
};

}  // namespace

std::optional<std::map<std::string, XSetting>> parseXSettings(std::span<const std::uint8_t> data) {
  if (data.empty() || (data[0] != kLsbFirst && data[0] != kMsbFirst)) return std::nullopt;
  Reader in(data, data[0] == kMsbFirst);
  std::uint32_t serial, count;
  // The skip covers the byte-order byte and the three after it. The serial is read only to move
  // the cursor.
  if (!in.skip(4) || !in.card32(serial) || !in.card32(count)) return std::nullopt;

  std::map<std::string, XSetting> settings;
  // Each entry takes at least 12 bytes, so a huge count ends at the data's
  // end instead of looping on.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t type;
    std::uint16_t nameLength;
    std::string name;
    std::uint32_t lastChange;
    if (!in.card8(type) || !in.skip(1) || !in.card16(nameLength) || !in.padded(nameLength, name) ||
        !in.card32(lastChange))
      return std::nullopt;

    XSetting setting;
    switch (type) {
      case 0: {
        std::uint32_t value;
        if (!in.card32(value)) return std::nullopt;
        setting.type = XSetting::Type::integer;
        // The wire value is unsigned here; the cast brings negatives back, so 0xFFFFFFFB becomes
        // -5.
        setting.integer = static_cast<std::int32_t>(value);
        break;
      }
      case 1: {
        std::uint32_t length;
        if (!in.card32(length) || !in.padded(length, setting.text)) return std::nullopt;
        setting.type = XSetting::Type::string;
        break;
      }
      case 2:
        // red, green, blue, alpha: four CARD16.
        if (!in.skip(8)) return std::nullopt;
        // Only the type is kept for a colour; its components are dropped.
        setting.type = XSetting::Type::color;
        break;
      default:
        // Without a known type the length of the value is unknown, so the next entry could not be
        // found.
        return std::nullopt;
    }
    if (!settings.emplace(std::move(name), std::move(setting)).second) return std::nullopt;
  }
  return settings;
}

}  // namespace platform::x11
