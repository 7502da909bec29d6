// The XSETTINGS property parser over hand-built properties in both byte
// orders, well-formed and broken.
#include "platform/x11/xsettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::x11::parseXSettings;
using platform::x11::XSetting;
using Type = XSetting::Type;

// Writes a property the way a settings manager lays it out.
class Property {
 public:
  // Writes the 12-byte header: byte order, three unused bytes, serial and entry count. The count
  // is whatever the caller announces and is not checked against the entries added later, which
  // lets the tests build properties that lie about it.
  explicit Property(bool msbFirst = false, std::uint32_t count = 0) : msb_(msbFirst) {
    bytes.reserve(128);
    card8(msbFirst ? 1 : 0);
    zeros(3);
    card32(7);  // serial
    card32(count);
  }
  Property& card8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Property& card16(std::uint16_t v) { return number(v, 2); }
  Property& card32(std::uint32_t v) { return number(v, 4); }
  Property& zeros(std::size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  Property& padded(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    // The outer modulo keeps lengths that are already a multiple of four free of padding: 7 bytes
    // get 1 zero, while 8 or 0 bytes get none instead of 4.
    return zeros((4 - s.size() % 4) % 4);
  }
  // Entry header: type, unused byte, name, last-change serial.
  Property& head(std::uint8_t type, const std::string& name) {
    // The length field holds the name's real size; the padding that follows is not counted in it.
    card8(type).zeros(1).card16(static_cast<std::uint16_t>(name.size())).padded(name);
    return card32(3);
  }
  Property& integer(const std::string& name, std::int32_t v) {
    return head(0, name).card32(static_cast<std::uint32_t>(v));
  }
  Property& string(const std::string& name, const std::string& v) {
    return head(1, name).card32(static_cast<std::uint32_t>(v.size())).padded(v);
  }
  Property& color(const std::string& name) {
    return head(2, name).card16(0xffff).card16(0).card16(0x8000).card16(0xffff);
  }
  // Takes bytes off the end. n must not be larger than what has been written, as the subtraction
  // is unsigned.
  Property& cut(std::size_t n) {
    bytes.resize(bytes.size() - n);
    return *this;
  }

  // The builder methods return a reference to the same object, so a chain ending in .bytes can
  // initialise a vector that outlives the temporary Property.
  std::vector<std::uint8_t> bytes;

 private:
  Property& number(std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) {
      // The 16-bit value 0x1234 goes out as 12 34 with shifts 8 and 0 when the most significant
      // byte comes first, and as 34 12 with shifts 0 and 8 otherwise.
      int shift = msb_ ? 8 * (size - 1 - i) : 8 * i;
      bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return *this;
  }
  bool msb_;
};

TEST(XSettingsParser, ReadsEveryTypeInBothByteOrders) {
  for (bool msb : {false, true}) {
    SCOPED_TRACE(msb ? "MSB first" : "LSB first");
    auto bytes = Property(msb, 5)
                     .integer("Net/EnableEventSounds", 0)
                     .integer("Gtk/EnableAnimations", -2)
                     .string("Net/ThemeName", "Adwaita")  // 7 bytes: one byte of padding
                     .color("Gtk/Color")
                     .string("Net/Empty", "")
                     .bytes;
    auto settings = parseXSettings(bytes);
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->size(), 5u);
    EXPECT_EQ(settings->at("Net/EnableEventSounds").type, Type::integer);
    EXPECT_EQ(settings->at("Net/EnableEventSounds").integer, 0);
    // A negative number must come back with its sign, although it is stored as the unsigned word
    // 0xfffffffe.
    EXPECT_EQ(settings->at("Gtk/EnableAnimations").integer, -2);
    EXPECT_EQ(settings->at("Net/ThemeName").type, Type::string);
    EXPECT_EQ(settings->at("Net/ThemeName").text, "Adwaita");
    EXPECT_EQ(settings->at("Gtk/Color").type, Type::color);
    EXPECT_EQ(settings->at("Net/Empty").text, "");
  }
}

TEST(XSettingsParser, NamesOfEveryLengthModuloFourKeepTheEntriesAligned) {
  // These lengths need 3, 2, 1, 0 and 3 bytes of padding. A parser that skipped the wrong amount
  // would start reading "Next" at the wrong byte.
  for (std::string name : {"A", "AB", "ABC", "ABCD", "ABCDE"}) {
    auto bytes = Property(false, 2).integer(name, 1).integer("Next", 42).bytes;
    auto settings = parseXSettings(bytes);
    ASSERT_TRUE(settings) << name;
    EXPECT_EQ(settings->at(name).integer, 1);
    EXPECT_EQ(settings->at("Next").integer, 42);
  }
}

TEST(XSettingsParser, EmptyAndTrailingData) {
  auto none = parseXSettings(Property(false, 0).bytes);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Bytes after the announced entries are not entries.
  auto extra = parseXSettings(Property(false, 1).integer("A", 1).integer("B", 2).bytes);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->size(), 1u);
}

TEST(XSettingsParser, RefusesBrokenProperties) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each row breaks one rule, and a single broken entry refuses the whole property. The length
  // 0xfffffffe is there for the arithmetic: rounded up to a multiple of four in 32 bits it wraps
  // to 0, which would slip past a bounds check made after the rounding. Cutting 3 bytes after
  // "abcde" leaves the text complete and removes just its padding, which is still an error.
  const Case cases[] = {
      {"no data", {}},
      {"unknown byte order",
       [] {
         auto p = Property(false, 0);
         // The X connection setup uses the letter 'l' for least significant byte first; here the
         // mark is the number 0 or 1, so the letter is refused.
         p.bytes[0] = 'l';
         return p.bytes;
       }()},
      {"header cut short", Property(false, 0).cut(1).bytes},
      {"fewer entries than announced", Property(false, 2).integer("A", 1).bytes},
      {"huge count", Property(false, 0xffffffff).integer("A", 1).bytes},
      {"integer cut short", Property(false, 1).integer("A", 1).cut(1).bytes},
      {"name padding missing", Property(false, 1).card8(0).zeros(1).card16(1).card8('A').bytes},
      {"name longer than the data", Property(false, 1).card8(0).zeros(1).card16(0xffff).bytes},
      {"string longer than the data",
       Property(false, 1).head(1, "S").card32(100).padded("abc").bytes},
      {"string length near 2^32", Property(false, 1).head(1, "S").card32(0xfffffffe).bytes},
      {"string padding missing", Property(false, 1).string("S", "abcde").cut(3).bytes},
      {"colour cut short", Property(false, 1).color("C").cut(2).bytes},
      {"unknown type", Property(false, 1).head(3, "X").card32(0).bytes},
      {"a name given twice", Property(false, 2).integer("A", 1).integer("A", 0).bytes},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseXSettings(c.bytes)) << c.what;
}

}  // namespace
