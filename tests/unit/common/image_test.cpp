/*
 * Checks image decoding and reduction on small pictures built in memory as PNG, TIFF and JPEG.
 * decodeImage gives premultiplied RGBA and refuses broken input or more pixels than allowed;
 * scaleImage averages areas. decodeReduced goes straight from bytes to a small picture, so its
 * tests use decodeImage followed by scaleImage as the reference: the result must be identical for
 * PNG and TIFF and close for JPEG.
 */
#include <gtest/gtest.h>

#include "common/image.h"
#include "common/image_reduce.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include "tests/support/image_fixtures.h"
#include "tests/support/process.h"

namespace {

using testsupport::Rgba;

// The default limit is 2^28 pixels, exactly 16384 x 16384. The limit itself is still allowed, so a
// picture of that size is not turned away by the pixel count alone.
std::optional<common::Image> decode(const std::vector<uint8_t>& bytes, uint64_t maxPixels = 1u << 28) {
  return common::decodeImage(std::span(bytes.data(), bytes.size()), maxPixels);
}

TEST(DecodeImage, EveryFormatGivesPremultipliedRgba) {
  auto half = [](uint32_t, uint32_t) { return Rgba{200, 100, 50, 128}; };
  auto png = decode(testsupport::pngBytes(3, 2, half));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 3u);
  EXPECT_EQ(png->height, 2u);
  EXPECT_EQ(png->rgba[0], 100);  // 200 * 128 / 255
  EXPECT_EQ(png->rgba[1], 50);
  EXPECT_EQ(png->rgba[3], 128);

  auto tiff = decode(testsupport::tiffBytes(3, 2, {half}));
  ASSERT_TRUE(tiff);
  EXPECT_EQ(tiff->width, 3u);
  // TIFF may differ by one from rounding, whereas the PNG values above are exact.
  EXPECT_NEAR(tiff->rgba[0], 100, 1);
  EXPECT_EQ(tiff->rgba[3], 128);

  auto grey = [](uint32_t, uint32_t) { return Rgba{90, 90, 90, 255}; };
  auto jpeg = decode(testsupport::jpegBytes(16, 8, grey));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 16u);
  EXPECT_EQ(jpeg->height, 8u);
  // JPEG is lossy, hence the tolerance, and it has no alpha channel, so alpha must come out as
  // 255.
  EXPECT_NEAR(jpeg->rgba[0], 90, 2);
  EXPECT_EQ(jpeg->rgba[3], 255);
}

TEST(DecodeImage, BrokenOrOversizedInputIsRefused) {
  auto solid = [](uint32_t, uint32_t) { return Rgba{1, 2, 3, 255}; };
  auto png = testsupport::pngBytes(40, 40, solid);
  auto jpeg = testsupport::jpegBytes(40, 40, solid);
  auto tiff = testsupport::tiffBytes(40, 40, {solid});
  // No data, data of no known format, then real files cut short. The 12-byte PNG ends after the
  // signature and the first chunk's length; the half PNG has a valid header and fails only while
  // its pixels are read.
  const std::vector<uint8_t> cases[] = {
      {},
      {'h', 'e', 'l', 'l', 'o'},
      std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
      std::vector<uint8_t>(png.begin(), png.begin() + 12),
      std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20),
      std::vector<uint8_t>(tiff.begin(), tiff.begin() + 16),
  };
  for (auto& bytes : cases) EXPECT_FALSE(decode(bytes)) << bytes.size();
  // The limit is inclusive: 1599 refuses a picture of 1600 pixels and 1600 accepts it.
  EXPECT_FALSE(decode(png, 40 * 40 - 1));
  EXPECT_FALSE(decode(jpeg, 40 * 40 - 1));
  EXPECT_FALSE(decode(tiff, 40 * 40 - 1));
  EXPECT_TRUE(decode(png, 40 * 40));
}

TEST(DecodeImageFile, MissingAndDirectoryPathsGiveNothing) {
  testsupport::TempDir dir;
  EXPECT_FALSE(common::decodeImageFile(dir.path()));
  EXPECT_FALSE(common::decodeImageFile(dir.file("missing.png")));
}

TEST(ScaleImage, AreaFilterAveragesAndKeepsUniformImagesUniform) {
  // Halving the size maps each output pixel to a 2 x 2 block with two 100s and two 200s, so the
  // average is 150. Picking a single source pixel would give 100 or 200.
  auto checker = [](uint32_t x, uint32_t y) {
    uint8_t v = ((x + y) % 2) ? 200 : 100;
    return Rgba{v, v, v, 255};
  };
  auto image = decode(testsupport::pngBytes(64, 64, checker));
  ASSERT_TRUE(image);
  auto small = common::scaleImage(*image, 32, 32);
  ASSERT_EQ(small.rgba.size(), 32u * 32 * 4);
  for (size_t i = 0; i < small.rgba.size(); i += 4) {
    ASSERT_NEAR(small.rgba[i], 150, 1);
    ASSERT_EQ(small.rgba[i + 3], 255);
  }
  // Scaling to the same size must not alter a byte.
  auto same = common::scaleImage(*image, 64, 64);
  EXPECT_EQ(same.rgba, image->rgba);
}

}  // namespace

namespace {

TEST(DecodeReduced, StreamingGivesTheSameReductionAsDecodingWhole) {
  // The alpha runs from 128 to 255, so averaging before premultiplying would give different
  // colours and fail the exact comparison.
  auto varied = [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y), uint8_t(128 + (x % 128))};
  };
  std::vector<uint8_t> grey(150 * 100), rgb(150 * 100 * 3);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 13);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"RGBA, larger than the target", testsupport::pngBytes(200, 150, varied)},
      {"RGBA, smaller than the target", testsupport::pngBytes(20, 12, varied)},
      {"grey", testsupport::pngOfFormat(150, 100, PNG_FORMAT_GRAY, grey)},
      {"RGB", testsupport::pngOfFormat(150, 100, PNG_FORMAT_RGB, rgb)},
      {"TIFF (decoded whole)", testsupport::tiffBytes(70, 50, {varied})},
  };
  for (const auto& [name, bytes] : cases) {
    auto whole = decode(bytes);
    ASSERT_TRUE(whole) << name;
    auto reduced = common::decodeReduced(std::span(bytes.data(), bytes.size()), 32, 32);
    ASSERT_TRUE(reduced) << name;
    EXPECT_EQ(reduced->sourceWidth, whole->width) << name;
    EXPECT_EQ(reduced->sourceHeight, whole->height) << name;
    // Equality is exact on purpose: reading row by row must round just as scaling the whole
    // picture does, also for the 20 x 12 source that has to be enlarged.
    EXPECT_EQ(reduced->image.rgba, common::scaleImage(*whole, 32, 32).rgba) << name;
  }
}

TEST(DecodeReduced, JpegScaledByTheDecoderStaysCloseAndBrokenInputIsRefused) {
  // Dividing by 4 keeps the values below 160, so they never wrap round to 0. Without such sharp
  // edges, the decoder's own scaling stays within 3 of the exact result.
  auto smooth = [](uint32_t x, uint32_t y) { return Rgba{uint8_t(x / 4), uint8_t(y / 4), 100, 255}; };
  auto jpeg = testsupport::jpegBytes(640, 480, smooth);
  auto reduced = common::decodeReduced(std::span(jpeg.data(), jpeg.size()), 32, 32);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->sourceWidth, 640u);
  auto exact = common::scaleImage(*decode(jpeg), 32, 32);
  for (size_t i = 0; i < exact.rgba.size(); ++i) ASSERT_NEAR(reduced->image.rgba[i], exact.rgba[i], 3);

  auto png = testsupport::pngBytes(64, 64, smooth);
  for (auto* bytes : {&png, &jpeg}) {
    std::vector<uint8_t> cut(bytes->begin(), bytes->begin() + bytes->size() / 2);
    EXPECT_FALSE(common::decodeReduced(std::span(cut.data(), cut.size()), 32, 32));
    // The limit applies to the source, not to the 32 x 32 target: 4095 is one too few for the PNG
    // and far too few for the JPEG.
    EXPECT_FALSE(common::decodeReduced(std::span(bytes->data(), bytes->size()), 32, 32, 64 * 64 - 1));
  }
}

}  // namespace

namespace {

// Builds a PNG chunk: data length, type, data and checksum, with both numbers most significant
// byte first.
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(data.size() >> shift));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(type[i]));
  for (uint8_t b : data) out.push_back(b);
  // The checksum covers type and data but not the length, hence the skip of 4 bytes. It has to be
  // right, or the chunk would be refused for that and the test would prove nothing about size.
  uint32_t crc = uint32_t(crc32(0, out.data() + 4, uInt(out.size() - 4)));
  for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(crc >> shift));
  return out;
}

TEST(DecodeImage, TinyFileClaimingAHugeImageIsRefusedBeforeItsBufferIsMade) {
  // An interlaced 16384 x 16384 header and a scrap of data: decoding whole
  // would otherwise allocate a gigabyte before reading a pixel.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto header = chunk("IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 1});
  auto data = chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  auto end = chunk("IEND", {});
  for (auto* part : {&header, &data, &end}) png.insert(png.end(), part->begin(), part->end());
  EXPECT_FALSE(decode(png));
  EXPECT_FALSE(common::decodeReduced(std::span(png.data(), png.size()), 32, 32));
}

TEST(DecodeReduced, LargeTiffIsReadInBandsWithTheSameResult) {
  auto varied = [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y), uint8_t(100 + (x + y) % 156)};
  };
  // 700 x 600 x 4 is 1,680,000 bytes, more than one band holds, so rows on both sides of a band's
  // edge contribute to the result.
  auto tiff = testsupport::tiffBytes(700, 600, {varied});  // several 1 MiB bands
  auto whole = decode(tiff);
  ASSERT_TRUE(whole);
  auto reduced = common::decodeReduced(std::span(tiff.data(), tiff.size()), 32, 32);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->sourceWidth, 700u);
  EXPECT_EQ(reduced->sourceHeight, 600u);
  EXPECT_EQ(reduced->image.rgba, common::scaleImage(*whole, 32, 32).rgba);
}

}  // namespace
