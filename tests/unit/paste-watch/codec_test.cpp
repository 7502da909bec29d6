// Image inspection without decoding, straight-alpha decoding and the lean
// PNG encoder.
#include <gtest/gtest.h>
#include <png.h>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/png_encode.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using fixtures::Bytes;

common::Image small(uint32_t width = 20, uint32_t height = 18) {
  return fixtures::makeImage(
      width, height, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 10) << 8 | y * 12; });
}

struct InspectCase {
  const char* name;
  Bytes bytes;
  uint64_t count;
  bool exif, gps, iptc;
};

TEST(InspectImage, ReportsCountSizeAndMetadata) {
  const Bytes plain = fixtures::png(small());
  auto text = [&](const char* type, const char* keyword, bool beforeData = true) {
    return fixtures::withChunk(plain, type, fixtures::textChunk(keyword, "abc"), beforeData);
  };
  Bytes animation{0, 0, 0, 2, 0, 0, 0, 0};
  std::vector<InspectCase> cases{
      {"plain png", plain, 1, false, false, false},
      {"eXIf", fixtures::withChunk(plain, "eXIf", fixtures::exifBlock(false)), 1, true, false,
       false},
      {"eXIf with GPS", fixtures::withChunk(plain, "eXIf", fixtures::exifBlock(true)), 1, true,
       true, false},
      {"eXIf after the data", fixtures::withChunk(plain, "eXIf", fixtures::exifBlock(false), false),
       1, true, false, false},
      {"tEXt exif profile", text("tEXt", "Raw profile type exif"), 1, true, false, false},
      {"zTXt APP1 profile", text("zTXt", "Raw profile type APP1"), 1, true, false, false},
      {"iTXt iptc profile", text("iTXt", "Raw profile type iptc", false), 1, false, false, true},
      {"other keyword", text("tEXt", "Software"), 1, false, false, false},
      {"keyword in other case", text("tEXt", "Raw profile type EXIF"), 1, false, false, false},
      {"animated, two frames", fixtures::withChunk(plain, "acTL", animation), 2, false, false,
       false},
      {"tiff", fixtures::tiff(small()), 1, false, false, false},
      {"tiff, two pages", fixtures::tiff(small(), {.pages = 2}), 2, false, false, false},
      {"tiff exif", fixtures::tiff(small(), {.exif = true}), 1, true, false, false},
      {"tiff gps", fixtures::tiff(small(), {.gps = true}), 1, false, true, false},
      {"tiff iptc", fixtures::tiff(small(), {.iptc = true}), 1, false, false, true},
      {"tiff photoshop iptc", fixtures::tiff(small(), {.photoshopIptc = true}), 1, false, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto facts = common::inspectImage(c.bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->imageCount, c.count);
    EXPECT_EQ(facts->width, 20u);
    EXPECT_EQ(facts->height, 18u);
    EXPECT_EQ(facts->exif, c.exif);
    EXPECT_EQ(facts->gps, c.gps);
    EXPECT_EQ(facts->iptc, c.iptc);
  }
}

TEST(InspectImage, RefusesWhatIsNoImageOrIsBroken) {
  const Bytes plain = fixtures::png(small());
  const Bytes tiff = fixtures::tiff(small());
  Bytes noEnd(plain.begin(), plain.end() - 12);
  Bytes huge = plain;
  huge[8] = 0x80;  // IHDR length beyond 2^31
  Bytes badDepth = plain;
  badDepth[8 + 8 + 8] = 3;  // bit depth 3
  Bytes jpegStart{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
  std::vector<std::pair<const char*, Bytes>> cases{
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"jpeg", jpegStart},
      {"signature only", Bytes(plain.begin(), plain.begin() + 8)},
      {"no IEND", noEnd},
      {"truncated in IHDR", Bytes(plain.begin(), plain.begin() + 20)},
      {"huge chunk length", huge},
      {"bad bit depth", badDepth},
      {"tiff header only", Bytes(tiff.begin(), tiff.begin() + 8)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(common::inspectImage(bytes));
  }
}

// The pixels come back exactly, and the encoder picked the smallest layout.
struct EncodeCase {
  const char* name;
  common::Image image;
  int colourType;
  int depth;
};

TEST(EncodePng, ReducesColourLosslessly) {
  using fixtures::makeImage;
  auto grid = [](std::vector<uint32_t> colours) {
    return makeImage(37, 23, [colours](uint32_t x, uint32_t y) {
      return colours[(x * 7 + y * 3) % colours.size()];
    });
  };
  std::vector<uint32_t> sixteenGreys,
      fiveColours{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 0x00123456};
  for (uint32_t v = 0; v < 16; ++v) sixteenGreys.push_back(0xFF000000u | (v * 17) * 0x010101u);
  std::vector<uint32_t> manyGreys, manyColours, twoHundred;
  for (uint32_t v = 0; v < 256; v += 3) manyGreys.push_back(0xFF000000u | v * 0x010101u);
  for (uint32_t v = 0; v < 300; ++v) manyColours.push_back(0xFF000000u | v * 0x00030507u);
  for (uint32_t v = 0; v < 200; ++v) twoHundred.push_back(0xFF000000u | v * 0x00010305u);
  std::vector<EncodeCase> cases{
      {"black and white", grid({0xFF000000, 0xFFFFFFFF}), PNG_COLOR_TYPE_GRAY, 1},
      {"four greys", grid({0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}), PNG_COLOR_TYPE_GRAY,
       2},
      {"sixteen greys", grid(sixteenGreys), PNG_COLOR_TYPE_GRAY, 4},
      {"two odd greys", grid({0xFF010101, 0xFF020202}), PNG_COLOR_TYPE_PALETTE, 1},
      {"many greys", grid(manyGreys), PNG_COLOR_TYPE_GRAY, 8},
      {"grey with alpha",
       makeImage(300, 2,
                 [](uint32_t x, uint32_t y) { return (x % 256) << 24 | (y * 9) * 0x010101u; }),
       PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"five colours with transparency", grid(fiveColours), PNG_COLOR_TYPE_PALETTE, 4},
      {"two hundred colours", grid(twoHundred), PNG_COLOR_TYPE_PALETTE, 8},
      {"opaque, many colours", grid(manyColours), PNG_COLOR_TYPE_RGB, 8},
      {"translucent, many colours",
       makeImage(300, 3, [](uint32_t x, uint32_t y) { return (x % 256) << 24 | x * 0x0307u | y; }),
       PNG_COLOR_TYPE_RGB_ALPHA, 8},
  };
  for (const auto& c : cases) {
    for (const auto& settings : {common::kLeanPng, common::kScreenPng}) {
      SCOPED_TRACE(std::string(c.name) + (settings.wholeImage ? ", in one piece" : ", streamed"));
      auto bytes = common::encodePng(c.image, settings);
      ASSERT_TRUE(bytes);
      ASSERT_GT(bytes->size(), 26u);
      EXPECT_EQ((*bytes)[24], c.depth);
      EXPECT_EQ((*bytes)[25], c.colourType);
      auto back = common::decodeImage(*bytes, 1u << 20, common::Alpha::straight);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->width, c.image.width);
      EXPECT_EQ(back->height, c.image.height);
      EXPECT_TRUE(back->rgba == c.image.rgba);
    }
  }
}

TEST(EncodePng, InOnePieceKeepsEveryPixelAndStopsAtTheBound) {
  // Row filters are chosen per band of 16 rows, so heights around a band
  // and widths of one pixel (where a filter's left neighbour is missing)
  // matter.
  struct Case {
    const char* name;
    common::Image image;
  };
  auto translucent = fixtures::makeImage(70, 33, [](uint32_t x, uint32_t y) {
    return ((x * 37 + y) % 256) << 24 | (x * 0x0307u + y * 0x050000u);
  });
  std::vector<Case> cases{
      {"random walk", fixtures::randomWalk(200, 200)},
      {"one column", fixtures::randomWalk(1, 40)},
      {"one row", fixtures::randomWalk(40, 1)},
      {"seventeen rows", fixtures::randomWalk(3, 17)},
      {"noise", fixtures::noise(64, 33)},
      {"screen", fixtures::screenLike(300, 200)},
      {"translucent", translucent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = common::encodePng(c.image, common::kScreenPng);
    ASSERT_TRUE(png);
    auto back = common::decodeImage(*png, 1u << 20, common::Alpha::straight);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->rgba == c.image.rgba);
    EXPECT_TRUE(common::encodePng(c.image, common::kScreenPng, png->size()));
    EXPECT_FALSE(common::encodePng(c.image, common::kScreenPng, png->size() - 1));
  }
}

TEST(EncodePng, StopsAtTheSizeBoundAndRefusesPremultipliedInput) {
  auto walk = fixtures::randomWalk(200, 200);
  auto full = common::encodePng(walk);
  ASSERT_TRUE(full);
  EXPECT_TRUE(common::encodePng(walk, common::kLeanPng, full->size()));
  EXPECT_FALSE(common::encodePng(walk, common::kLeanPng, full->size() - 1));
  walk.premultiplied = true;
  EXPECT_FALSE(common::encodePng(walk));
  EXPECT_FALSE(common::encodePng(common::Image{}));
}

TEST(EncodePng, KeepsAFortyMegapixelOneBitImageSmall) {
  auto image = fixtures::makeImage(16000, 2500, [](uint32_t x, uint32_t y) {
    return ((x / 3 + y / 5) * 2654435761u >> 29) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  });
  auto bytes = common::encodePng(image);
  ASSERT_TRUE(bytes);
  EXPECT_LE(bytes->size(), 8'388'608u);
}

TEST(DecodeStraight, KeepsTheColourOfTranslucentPixels) {
  auto image = fixtures::makeImage(20, 18, [](uint32_t x, uint32_t y) {
    return (x * 12) << 24 | 0x00C08040u | y;  // alpha 0 included
  });
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, Bytes>>{
           {"png", fixtures::png(image)}, {"tiff", fixtures::tiff(image)}}) {
    SCOPED_TRACE(name);
    auto straight = common::decodeImage(bytes, 1u << 20, common::Alpha::straight);
    ASSERT_TRUE(straight);
    EXPECT_FALSE(straight->premultiplied);
    EXPECT_TRUE(straight->rgba == image.rgba);
    auto premultiplied = common::decodeImage(bytes);
    ASSERT_TRUE(premultiplied);
    EXPECT_TRUE(premultiplied->premultiplied);
    EXPECT_EQ(premultiplied->rgba[3], 0);  // pixel (0, 0) is fully transparent
    EXPECT_EQ(premultiplied->rgba[0], 0);
  }
}

TEST(DecodeStraight, UnpremultipliesAssociatedAlphaTiff) {
  auto image = fixtures::makeImage(16, 16, [](uint32_t, uint32_t) { return 0x80404040u; });
  auto straight = common::decodeImage(fixtures::tiff(image, {.unassociatedAlpha = false}), 1u << 20,
                                      common::Alpha::straight);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->rgba[3], 0x80);
  EXPECT_EQ(straight->rgba[0], 0x80);  // 0x40 of 0x80 coverage is half intensity
}

}  // namespace
