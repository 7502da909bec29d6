// PNG pixels come out as they were stored: 16-bit samples become their high
// byte, nothing is gamma- or colour-converted, and the colour chunks travel
// into the re-encoding unchanged (through both encoder settings).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "common/image.h"
#include "common/image_reduce.h"
#include "common/png_encode.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::RawPng;

// Splits a value into four bytes, most significant first, the order PNG chunks and ICC headers
// use: be32(256) gives 0, 0, 1, 0.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// An ICC profile libpng accepts for RGB data: a header (display class, RGB
// data, XYZ connection space, D50 white), an empty tag table and padding
// (libpng refuses a profile whose compressed form is very short).
Bytes iccProfile() {
  // Starting from zeros leaves the four-byte tag count after the 128-byte header at 0, which is
  // what makes the tag table empty. Padding can therefore begin at byte 132.
  Bytes p(256, 0);
  auto put = [&](size_t at, const Bytes& v) {
    std::copy(v.begin(), v.end(), p.begin() + long(at));
  };
  // The first header field must equal the real length of the profile, so it changes together with
  // the size of p.
  put(0, be32(256));
  put(8, be32(0x02100000));  // version 2.1
  put(12, {'m', 'n', 't', 'r'});
  put(16, {'R', 'G', 'B', ' '});
  put(20, {'X', 'Y', 'Z', ' '});
  put(36, {'a', 'c', 's', 'p'});
  put(68, be32(0x0000F6D6));
  put(72, be32(0x00010000));
  put(76, be32(0x0000D32D));
  // Stepping by an odd number modulo 256 gives 124 different bytes, the first being 31 (132 * 37 +
  // 11 = 4895). Deflate finds nothing to repeat in them, which keeps the compressed profile from
  // getting too short.
  for (size_t i = 132; i < p.size(); ++i) p[i] = uint8_t(i * 37 + 11);
  return p;
}

// Builds iCCP data: the profile name, its terminating zero, a zero for the deflate method, then
// the zlib stream of iccProfile(). The name comes back as iccName in the re-encoding test.
Bytes iccpChunk() {
  Bytes data{'t', 'e', 's', 't', 0, 0};
  auto profile = iccProfile();
  // size goes into compress as the capacity of the buffer and comes out as the bytes used, so only
  // that many are appended below.
  uLongf size = compressBound(profile.size());
  Bytes packed(size);
  compress(packed.data(), &size, profile.data(), profile.size());
  data.insert(data.end(), packed.begin(), packed.begin() + long(size));
  return data;
}

// One stored PNG and the pixels it must decode to. The expected values are never premultiplied, so
// a test of the premultiplied form has to derive its own.
struct Case {
  const char* name;
  RawPng raw;
  std::vector<uint32_t> expected;  // straight 0xAABBGGRR, row by row
};

// Packs four bytes into one value with red lowest: 80 40 20 FF becomes 0xFF204080. Alpha is
// widened before its shift because 0xFF << 24 does not fit a signed int.
std::vector<uint32_t> pixels(const common::Image& image) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < image.rgba.size(); i += 4)
    out.push_back(uint32_t(image.rgba[i]) | image.rgba[i + 1] << 8 | image.rgba[i + 2] << 16 |
                  uint32_t(image.rgba[i + 3]) << 24);
  return out;
}

std::vector<Case> cases() {
  const Bytes gamma1 = be32(100000);
  Bytes chrm;  // wide-gamut primaries
  // cHRM holds eight numbers, x then y for white, red, green and blue, each times 100000, so 31270
  // means 0.3127. gAMA uses the same scale.
  for (uint32_t v : {31270u, 32900u, 73470u, 26530u, 16000u, 84000u, 3660u, 100u}) {
    auto b = be32(v);
    chrm.insert(chrm.end(), b.begin(), b.end());
  }
  // The 16-bit samples tell truncation from rounding: 0x00FF must give 0x00, where scaling to the
  // nearest 8-bit value would give 0x01. Shallow greys are spread over the full range, so 2-bit 1
  // becomes 0x55. Palette samples are indexes: 0, 2, 1 picks the third entry before the second.
  return {
      {"16-bit grey",
       {2, 2, PNG_COLOR_TYPE_GRAY, 16, {0x8080, 0xFFFF, 0x00FF, 0x80FF}},
       {0xFF808080, 0xFFFFFFFF, 0xFF000000, 0xFF808080}},
      {"16-bit RGB",
       {2, 1, PNG_COLOR_TYPE_RGB, 16, {0x8080, 0x4040, 0x2020, 0x01FF, 0xFE00, 0x7FFF}},
       {0xFF204080, 0xFF7FFE01}},
      {"16-bit RGBA",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x8080, 0x4040, 0x2020, 0x80FF}},
       {0x80204080}},
      {"16-bit grey and alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xC0C0, 0x1234, 0x0101, 0xFFFF}},
       {0x12C0C0C0, 0xFF010101}},
      {"8-bit RGB tagged gamma 1.0",
       {2, 1, PNG_COLOR_TYPE_RGB, 8, {128, 64, 32, 200, 10, 250}, {}, false, {{"gAMA", gamma1}}},
       {0xFF204080, 0xFFFA0AC8}},
      {"8-bit RGB tagged gamma 1/2.2 and primaries",
       {1,
        1,
        PNG_COLOR_TYPE_RGB,
        8,
        {128, 64, 32},
        {},
        false,
        {{"gAMA", be32(45455)}, {"cHRM", chrm}}},
       {0xFF204080}},
      {"8-bit RGB tagged sRGB",
       {1, 1, PNG_COLOR_TYPE_RGB, 8, {128, 64, 32}, {}, false, {{"sRGB", {1}}}},
       {0xFF204080}},
      {"8-bit RGB with a colour profile",
       {1, 1, PNG_COLOR_TYPE_RGB, 8, {128, 64, 32}, {}, false, {{"iCCP", iccpChunk()}}},
       {0xFF204080}},
      {"4-bit palette with transparency",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0, 2, 1}, {0x80102030, 0xFF405060, 0x00708090}},
       {0x80102030, 0x00708090, 0xFF405060}},
      {"2-bit grey",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}},
       {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
      {"interlaced 16-bit RGB",
       {3,
        3,
        PNG_COLOR_TYPE_RGB,
        16,
        {0x8080, 0x4040, 0x2020, 0,      0,      0,      0xFFFF, 0, 0, 0, 0xFFFF, 0,      0,     0,
         0xFFFF, 0x1111, 0x2222, 0x3333, 0x8000, 0x80FF, 0x7FFF, 1, 2, 3, 0xFE01, 0xFE01, 0xFE01},
        {},
        true},
       {0xFF204080, 0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF332211, 0xFF7F8080,
        0xFF000000, 0xFFFEFEFE}},
  };
}

// Checks the straight pixels against the table first, then uses them to work out what the default,
// premultiplied decode must return.
TEST(StoredValues, DecodingKeepsWhatThePngStores) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    auto straight = common::decodeImage(fixtures::png(c.raw), 1u << 20, common::Alpha::straight);
    ASSERT_TRUE(straight);
    EXPECT_EQ(pixels(*straight), c.expected);
    // Premultiplying is the only change the other form makes.
    auto premultiplied = common::decodeImage(fixtures::png(c.raw));
    ASSERT_TRUE(premultiplied);
    auto expected = *straight;
    // Rounds to nearest: 0x80 at alpha 0x80 gives (128 * 128 + 127) / 255 = 64. Opaque pixels stay
    // as they are, and the fully transparent palette entry turns to zero.
    for (size_t i = 0; i < expected.rgba.size(); i += 4)
      for (int k = 0; k < 3; ++k)
        expected.rgba[i + k] = uint8_t((expected.rgba[i + k] * expected.rgba[i + 3] + 127) / 255);
    EXPECT_EQ(pixels(*premultiplied), pixels(expected));
  }
}

// Sends each case through decode, encode and decode again under four encoder settings, so a preset
// that loses a chunk or alters a pixel is named in the trace.
TEST(StoredValues, ReEncodingKeepsPixelsAndColourChunks) {
  for (const auto& c : cases()) {
    const Bytes source = fixtures::png(c.raw);
    auto image = common::decodeImage(source, 1u << 20, common::Alpha::straight);
    ASSERT_TRUE(image);
    for (const auto& [settingsName, settings] :
         {std::pair{"lean", common::kLeanPng}, std::pair{"compact", common::kCompactPng},
          std::pair{"screen", common::kScreenPng}, std::pair{"strong", common::kStrongPng}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + settingsName);
      auto encoded = common::encodePng(*image, settings);
      ASSERT_TRUE(encoded);
      auto again = common::decodeImage(*encoded, 1u << 20, common::Alpha::straight);
      ASSERT_TRUE(again);
      EXPECT_EQ(pixels(*again), c.expected);
      // Optionals are compared, so a chunk missing on both sides is equal, while one that the
      // encoder adds by itself fails.
      for (const char* type : {"gAMA", "cHRM", "sRGB"})
        EXPECT_EQ(fixtures::chunkData(*encoded, type), fixtures::chunkData(source, type)) << type;
      // The profile is compared after inflating, since the same profile may be compressed to
      // different bytes under other settings.
      EXPECT_EQ(again->colour.iccProfile, image->colour.iccProfile);
      // Equality alone would also hold if both profiles were empty. This ties the decoded one to
      // the bytes that were put in.
      if (fixtures::chunkData(source, "iCCP")) {
        EXPECT_EQ(image->colour.iccProfile, iccProfile());
        EXPECT_EQ(image->colour.iccName, "test");
      }
    }
  }
}

// grab-agent's reduction streams non-interlaced PNGs through its own reader:
// it must see the same stored values as the whole decode.
TEST(StoredValues, TheStreamedReductionSeesTheSameValues) {
  std::vector<uint16_t> samples;
  // The largest red sample is 39 * 1600 + 255 = 62655, so nothing wraps in 16 bits.
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x)
      for (uint16_t v : {uint16_t(x * 1600 + 0xFF), uint16_t(y * 1600), uint16_t(0x8080)})
        samples.push_back(v);
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive rows");
    RawPng raw{40, 40, PNG_COLOR_TYPE_RGB, 16, samples, {}, interlaced};
    const Bytes bytes = fixtures::png(raw);
    auto whole = common::decodeImage(bytes);
    ASSERT_TRUE(whole);
    // The first red sample is 0x00FF and the blue one 0x8080, so the high bytes are 0 and 0x80.
    EXPECT_EQ(whole->rgba[0], 0);
    EXPECT_EQ(whole->rgba[2], 0x80);
    // Going from 40 to 8 is an exact 5 to 1 reduction in both directions. The result must equal
    // scaling the whole decode.
    auto reduced = common::decodeReduced(bytes, 8, 8);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(pixels(reduced->image), pixels(common::scaleImage(*whole, 8, 8)));
  }
}

// The picker route re-encodes what the reduction gives: the colour chunks
// travel with it.
TEST(StoredValues, TheStreamedReductionKeepsTheColourChunks) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = fixtures::png(c.raw);
    auto whole = common::decodeImage(bytes);
    ASSERT_TRUE(whole);
    common::MemorySource source(bytes);
    // Returning the size it was given asks for no reduction, so even the 1 by 1 cases can take
    // this route.
    auto reduced = common::decodeReduced(source, [](uint32_t w, uint32_t h) {
      return std::pair{w, h};
    });
    ASSERT_TRUE(reduced);
    // Each colour field is compared with the whole decode; in cases without colour chunks this
    // checks that the streamed route invents none.
    const auto &a = reduced->image.colour, &b = whole->colour;
    EXPECT_EQ(a.gamma, b.gamma);
    EXPECT_EQ(a.chromaticities, b.chromaticities);
    EXPECT_EQ(a.srgbIntent, b.srgbIntent);
    EXPECT_EQ(a.iccName, b.iccName);
    EXPECT_EQ(a.iccProfile, b.iccProfile);
  }
}

}  // namespace
