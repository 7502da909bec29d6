// The reduction reads TIFFs of plain layouts scanline by scanline with its
// own sample conversion and the rest through libtiff's RGBA reader in bands;
// either way it must agree with decoding the whole image. CMYK JPEGs stream
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <tiffio.h>

#include "common/image.h"
#include "common/image_reduce.h"
#include "tests/support/image_fixtures.h"

namespace {

using testsupport::TiffLayout;

void expectSameAsWhole(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height,
                       const std::vector<uint8_t>& reference) {
  auto whole = common::decodeImage(reference);
  ASSERT_TRUE(whole);
  auto reduced = common::decodeReduced(bytes, 32, 32);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->sourceWidth, width);
  EXPECT_EQ(reduced->sourceHeight, height);
  auto expected = common::scaleImage(*whole, 32, 32);
  ASSERT_EQ(reduced->image.rgba.size(), expected.rgba.size());
  int worst = 0;
  for (size_t i = 0; i < expected.rgba.size(); ++i)
    worst = std::max(worst, std::abs(int(reduced->image.rgba[i]) - int(expected.rgba[i])));
  // libtiff rounds 16-bit samples where the reduction keeps their high byte.
  EXPECT_LE(worst, 1);
}

TEST(ReduceTiff, EveryLayoutAgreesWithTheWholeDecode) {
  std::vector<uint16_t> wideMap, narrowMap;
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < 256; ++i) {
      narrowMap.push_back(uint16_t((i * (c + 3)) & 255));
      wideMap.push_back(uint16_t(((i * (c + 5)) & 255) * 257));
    }
  const std::pair<const char*, TiffLayout> layouts[] = {
      {"1-bit grey", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 1, .samples = 1}},
      {"4-bit grey, white is zero",
       {.photometric = PHOTOMETRIC_MINISWHITE, .bits = 4, .samples = 1}},
      {"8-bit grey and unassociated alpha",
       {.photometric = PHOTOMETRIC_MINISBLACK,
        .samples = 2,
        .extraSample = EXTRASAMPLE_UNASSALPHA}},
      {"16-bit grey", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .samples = 1}},
      {"4-bit palette",
       {.photometric = PHOTOMETRIC_PALETTE,
        .bits = 4,
        .samples = 1,
        .colourMap = std::vector<uint16_t>(wideMap)}},
      {"8-bit palette with an old 8-bit colour map",
       {.photometric = PHOTOMETRIC_PALETTE, .samples = 1, .colourMap = narrowMap}},
      {"16-bit RGB", {.bits = 16}},
      {"RGBA, associated alpha", {.samples = 4, .extraSample = EXTRASAMPLE_ASSOCALPHA}},
      {"RGBA, unassociated alpha", {.samples = 4, .extraSample = EXTRASAMPLE_UNASSALPHA}},
      {"RGB, LZW in strips of 7 rows", {.rowsPerStrip = 7, .compression = COMPRESSION_LZW}},
      {"RGB, deflate, one strip", {.compression = COMPRESSION_ADOBE_DEFLATE}},
      {"RGB in tiles", {.tile = 32}},
      {"RGB in separate planes", {.planar = true}},
      {"RGB stored bottom row first", {.orientation = ORIENTATION_BOTLEFT}},
  };
  for (auto [name, layout] : layouts) {
    SCOPED_TRACE(name);
    layout.width = 157;
    layout.height = 93;
    const uint16_t top = layout.bits == 16 ? 65535 : uint16_t((1u << layout.bits) - 1);
    auto sample = [&](uint32_t x, uint32_t y, int s) {
      uint32_t v = (x * (7 + s * 5) + y * (3 + s)) * 2654435761u >> 16;
      if (s == layout.samples - 1 && layout.extraSample >= 0) v = 40 + (x + y) % 200;
      if (layout.extraSample == EXTRASAMPLE_ASSOCALPHA && s < layout.samples - 1)
        v = v % (40 + (x + y) % 200);  // colour within its coverage
      return uint16_t(layout.bits == 16 ? v * 257 % 65536 : v % (top + 1u));
    };
    auto bytes = testsupport::tiffOfLayout(layout, sample);
    // libtiff's RGBA reader takes grey with unassociated alpha as if it were
    // associated; the same pixels as RGBA show what they mean.
    auto reference = bytes;
    if (layout.samples == 2 && layout.extraSample == EXTRASAMPLE_UNASSALPHA) {
      TiffLayout rgba = layout;
      rgba.photometric = PHOTOMETRIC_RGB;
      rgba.samples = 4;
      reference = testsupport::tiffOfLayout(
          rgba, [&](uint32_t x, uint32_t y, int s) { return sample(x, y, s < 3 ? 0 : 1); });
    }
    expectSameAsWhole(bytes, 157, 93, reference);
  }
}

TEST(ReduceJpeg, CmykStreamsLikeTheWholeDecode) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 120;
  info.image_height = 80;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(120 * 4);
  while (info.next_scanline < 80) {
    for (uint32_t x = 0; x < 120; ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = uint8_t(x * (c + 1) + info.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  auto whole = common::decodeImage(bytes);
  ASSERT_TRUE(whole);
  auto reduced = common::decodeReduced(bytes, 30, 20);
  ASSERT_TRUE(reduced);
  auto expected = common::scaleImage(*whole, 30, 20);
  // The decoder scales by 4 on the way; the results stay close.
  for (size_t i = 0; i < expected.rgba.size(); ++i)
    ASSERT_NEAR(reduced->image.rgba[i], expected.rgba[i], 6) << i;
}

}  // namespace

namespace streamed {

uint8_t sample(uint32_t x, uint32_t y, int c) {
  return uint8_t((x * 37 + y * 101 + c * 53) ^ (x * y));
}

// Rows promised in order build a shrinking target as they come, with one row
// of sums; the result is the one the full sums give.
TEST(StreamedReduction, RowsInOrderGiveTheSameResultAsFullSums) {
  struct Case {
    uint32_t sw, sh, w, h;
  } cases[] = {{100, 50, 33, 17}, {8200, 3, 8192, 3}, {7, 7, 7, 7},    {64, 64, 1, 1},
               {5, 300, 5, 299},  {10, 10, 20, 20},   {10, 40, 3, 80}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.w) +
                 "x" + std::to_string(c.h));
    common::AreaReducer ordered(c.sw, c.sh, c.w, c.h, true), any(c.sw, c.sh, c.w, c.h);
    std::vector<uint8_t> row(size_t{c.sw} * 4);
    for (uint32_t y = 0; y < c.sh; ++y) {
      for (uint32_t x = 0; x < c.sw; ++x)
        for (int ch = 0; ch < 4; ++ch) row[x * 4 + ch] = sample(x, y, ch);
      ordered.addRow(y, row.data());
      any.addRow(y, row.data());
    }
    auto a = ordered.finish(), b = any.finish();
    EXPECT_EQ(a.width, c.w);
    EXPECT_EQ(a.height, c.h);
    EXPECT_EQ(a.rgba, b.rgba);
  }
}

// The target chosen from the source's size: only a side beyond the limit
// shrinks, for every format the decoder streams.
TEST(StreamedReduction, TheTargetFollowsTheSourcesSize) {
  auto pixels = [](uint32_t x, uint32_t y) {
    return testsupport::Rgba{sample(x, y, 0), sample(x, y, 1), sample(x, y, 2), 255};
  };
  auto limit = [](uint32_t w, uint32_t h) { return std::pair{std::min(w, 40u), std::min(h, 40u)}; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
  } cases[] = {
      {"png shrunk", testsupport::pngBytes(90, 30, pixels), 40, 30},
      {"png kept", testsupport::pngBytes(30, 20, pixels), 30, 20},
      {"jpeg shrunk", testsupport::jpegBytes(41, 200, pixels), 40, 40},
      {"tiff shrunk", testsupport::tiffBytes(50, 50, {pixels}), 40, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::MemorySource source(c.bytes);
    auto reduced = common::decodeReduced(source, limit);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->image.width, c.width);
    EXPECT_EQ(reduced->image.height, c.height);
    auto whole = common::decodeImage(c.bytes);
    ASSERT_TRUE(whole);
    if (std::string(c.name).rfind("jpeg", 0) == 0) continue;  // the decoder scales on its own
    EXPECT_EQ(reduced->image.rgba, common::scaleImage(*whole, c.width, c.height).rgba);
  }
  // A cut file is refused as before.
  auto png = testsupport::pngBytes(90, 30, pixels);
  png.resize(png.size() / 2);
  common::MemorySource cut(png);
  EXPECT_FALSE(common::decodeReduced(cut, limit));
}

}  // namespace streamed
