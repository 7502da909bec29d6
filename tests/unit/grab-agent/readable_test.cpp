#include "grab-agent/readable.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/image_fixtures.h"
#include "tests/support/process.h"

namespace {

using testsupport::Rgba;

TEST(Readable, JudgesSizeAndSpreadOfTheReduction) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool expected;
  };
  auto redSpan = [](int span) {
    return [span](uint32_t x, uint32_t) { return Rgba{uint8_t(100 + x % (span + 1)), 60, 60, 255}; };
  };
  auto varied = [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 20), uint8_t(y * 20), uint8_t((x + y) * 10), 255};
  };
  auto uniform = [](uint32_t, uint32_t) { return Rgba{30, 30, 30, 255}; };
  const Case cases[] = {
      {"red spans 4 levels", testsupport::pngBytes(32, 32, redSpan(4)), false},
      {"red spans 5 levels", testsupport::pngBytes(32, 32, redSpan(5)), true},
      {"green spans 5 levels",
       testsupport::pngBytes(32, 32, [](uint32_t, uint32_t y) { return Rgba{9, uint8_t(50 + y % 6), 9, 255}; }),
       true},
      {"blue spans 4 levels",
       testsupport::pngBytes(32, 32, [](uint32_t, uint32_t y) { return Rgba{9, 9, uint8_t(50 + y % 5), 255}; }),
       false},
      {"blue spans 5 levels",
       testsupport::pngBytes(32, 32, [](uint32_t, uint32_t y) { return Rgba{9, 9, uint8_t(50 + y % 6), 255}; }),
       true},
      {"uniform 100 x 100", testsupport::pngBytes(100, 100, uniform), false},
      {"varied 8 x 8 is too small", testsupport::pngBytes(8, 8, varied), false},
      {"varied 9 x 9", testsupport::pngBytes(9, 9, varied), true},
      {"varied 9 x 8", testsupport::pngBytes(9, 8, varied), false},
      {"alpha alone does not count",
       testsupport::pngBytes(32, 32, [](uint32_t x, uint32_t) { return Rgba{0, 0, 0, uint8_t(x * 8)}; }),
       false},
      {"transparent colour is black",
       testsupport::pngBytes(32, 32, [](uint32_t x, uint32_t) { return Rgba{uint8_t(x * 8), 0, 0, 0}; }),
       false},
      {"varied JPEG", testsupport::jpegBytes(40, 40, varied), true},
      {"varied TIFF", testsupport::tiffBytes(40, 40, {varied}), true},
      {"not an image", {'n', 'o', 'p', 'e'}, false},
      {"empty file", {}, false},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    std::string path = dir.file("image");
    ASSERT_TRUE(testsupport::writeBytes(path, c.bytes));
    EXPECT_EQ(grab::readable(path), c.expected) << c.name;
  }
  auto whole = testsupport::pngBytes(64, 64, varied);
  testsupport::writeBytes(dir.file("truncated"), std::vector<uint8_t>(whole.begin(), whole.end() - 30));
  EXPECT_FALSE(grab::readable(dir.file("truncated")));
  EXPECT_FALSE(grab::readable(dir.file("missing.png")));
  EXPECT_FALSE(grab::readable(dir.path()));
}

}  // namespace
