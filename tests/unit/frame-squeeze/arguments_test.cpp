/*
 * Checks the parsing of the frame size arguments, from single decimal numbers up to a width and
 * height within limits. parseDecimal has to take the whole text or nothing; parseFrameSize needs
 * exactly two such numbers and bounds both the sides and the area.
 */
#include "frame-squeeze/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framesqueeze {
namespace {

// Overflow goes by value, not length: 22 leading zeros before INT64_MAX are fine, while INT64_MAX
// plus one is refused. The string with a NUL is built with its length, as it would otherwise end
// at the 4 and pass.
TEST(ParseDecimal, AcceptsOnlyWholeSignedDecimals) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"4", 4},
      {"+4", 4},
      {"04", 4},
      {"-4", -4},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"00000000000000000000009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-4", std::nullopt},
      {"--4", std::nullopt},
      {"++4", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"4px", std::nullopt},
      {"0x10", std::nullopt},
      {"4.0", std::nullopt},
      {"1e3", std::nullopt},
      {std::string("4\0", 2), std::nullopt},
      {"\xd9\xa4", std::nullopt},  // a digit, but not an ASCII one
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << '"' << c.text << '"';
}

// Each side runs from 1 to 8192 and the area up to 16,000,000 pixels: 4000 x 4000 just fits, 4001
// x 4000 is 16,004,000 and does not. The products of the 64-bit extremes overflow, so the sides
// have to rule those out.
TEST(ParseFrameSize, KeepsTheLimits) {
  struct Case {
    std::vector<std::string_view> args;
    bool accepted;
    uint32_t width = 0, height = 0;
  };
  const Case cases[] = {
      {{"640", "480"}, true, 640, 480},
      {{"+4", "04"}, true, 4, 4},
      {{"1", "1"}, true, 1, 1},
      {{"4000", "4000"}, true, 4000, 4000},
      {{"4001", "4000"}, false},
      {{"8192", "1"}, true, 8192, 1},
      {{"1", "8192"}, true, 1, 8192},
      {{"8193", "1"}, false},
      {{"8192", "1953"}, true, 8192, 1953},  // 15,998,976 pixels
      {{"8192", "1954"}, false},
      {{"0", "480"}, false},
      {{"640", "0"}, false},
      {{"-4", "480"}, false},
      {{"9223372036854775807", "9223372036854775807"}, false},
      {{"-9223372036854775808", "-1"}, false},
      {{"4px", "4"}, false},
      {{"", "4"}, false},
      {{"640"}, false},
      {{}, false},
      {{"640", "480", "1"}, false},
  };
  for (const auto& c : cases) {
    auto size = parseFrameSize(c.args);
    ASSERT_EQ(size.has_value(), c.accepted) << ::testing::PrintToString(c.args);
    if (size) {
      EXPECT_EQ(size->width, c.width);
      EXPECT_EQ(size->height, c.height);
    }
  }
}

}  // namespace
}  // namespace framesqueeze
