// Image inspection without decoding, straight-alpha decoding and the lean
// PNG encoder.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/png_encode.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using fixtures::Bytes;

// Pixels are written as 0xAABBGGRR, which on a little-endian machine lands in memory as R, G, B,
// A. Green is x * 10 and red is y * 12; at the default size they peak at 190 and 204, so neither
// spills into the next channel. Larger sizes could.
common::Image small(uint32_t width = 20, uint32_t height = 18) {
  return fixtures::makeImage(
      width, height, [](uint32_t x, uint32_t y) { return 0xFF000000u | (x * 10) << 8 | y * 12; });
}

// One input with the facts expected from it. The size is not listed because every case is built
// from the default small(), 20 by 18.
struct InspectCase {
  const char* name;
  Bytes bytes;
  uint64_t count;
  bool exif, gps, iptc;
};

TEST(InspectImage, ReportsCountSizeAndMetadata) {
  const Bytes plain = fixtures::png(small());
  // The value "abc" is no real profile, so a text chunk has to be recognised by its keyword alone.
  // The flag puts the chunk before or after the image data, which shows that the scan does not
  // stop at the pixels.
  auto text = [&](const char* type, const char* keyword, bool beforeData = true) {
    return fixtures::withChunk(plain, type, fixtures::textChunk(keyword, "abc"), beforeData);
  };
  // A big-endian frame count of 2 and a play count of 0. No frame chunks are added, so the
  // expected count of 2 can only come from this header.
  Bytes animation{0, 0, 0, 2, 0, 0, 0, 0};
  // The formats differ in one point: a GPS pointer inside a PNG's eXIf block sets both exif and
  // gps, while the GPS tag of a TIFF sets gps alone. Keywords are matched with their case, so
  // "exif" counts and "EXIF" does not.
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
  // IEND has no data, so it is 12 bytes: length, type and checksum.
  Bytes noEnd(plain.begin(), plain.end() - 12);
  Bytes huge = plain;
  huge[8] = 0x80;  // IHDR length beyond 2^31
  Bytes badDepth = plain;
  // The depth follows 8 bytes of signature, 8 of chunk length and type, and 8 of width and height,
  // so it is byte 24.
  badDepth[8 + 8 + 8] = 3;  // bit depth 3
  Bytes jpegStart{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
  // Most entries stop early or break one header field. The eight-byte TIFF keeps the offset of its
  // first directory but not the directory itself.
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
  // Spreads the colours so that neighbours differ: with five colours, pixel (1, 0) takes number 7
  // % 5 = 2 and pixel (0, 1) takes number 3. The inner lambda copies the list, since it must not
  // refer to a parameter of a finished call.
  auto grid = [](std::vector<uint32_t> colours) {
    return makeImage(37, 23, [colours](uint32_t x, uint32_t y) {
      return colours[(x * 7 + y * 3) % colours.size()];
    });
  };
  // Five colours need three bits, and PNG offers 1, 2, 4 or 8, so depth 4 is expected. The last
  // colour is fully transparent, and its hidden RGB values must survive too.
  std::vector<uint32_t> sixteenGreys,
      fiveColours{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF, 0x00123456};
  // Multiples of 17 run from 0x00 to 0xFF and are exactly the greys that 4-bit samples expand to.
  // The greys 1 and 2 in the table have no such short form, so a one-bit palette is expected for
  // them.
  for (uint32_t v = 0; v < 16; ++v) sixteenGreys.push_back(0xFF000000u | (v * 17) * 0x010101u);
  std::vector<uint32_t> manyGreys, manyColours, twoHundred;
  // Steps of 3 give 86 greys, most of them not multiples of 17. A palette would need 8 bits as
  // well, so plain grey is expected.
  for (uint32_t v = 0; v < 256; v += 3) manyGreys.push_back(0xFF000000u | v * 0x010101u);
  // 300 colours are too many for a palette of 256. Larger products run past 24 bits, but the OR
  // with 0xFF000000 keeps the alpha at 255, and the odd factor keeps the lower 24 bits distinct.
  for (uint32_t v = 0; v < 300; ++v) manyColours.push_back(0xFF000000u | v * 0x00030507u);
  for (uint32_t v = 0; v < 200; ++v) twoHundred.push_back(0xFF000000u | v * 0x00010305u);
  // The grey with alpha case has 256 alpha values in each of two rows with greys 0 and 9, so 512
  // combinations rule out a palette. The last case passes 256 colours in the same way.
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
    // The layout must not depend on the settings, so both are held to the same depth and colour
    // type.
    for (const auto& settings : {common::kLeanPng, common::kScreenPng}) {
      SCOPED_TRACE(std::string(c.name) + (settings.wholeImage ? ", in one piece" : ", streamed"));
      auto bytes = common::encodePng(c.image, settings);
      ASSERT_TRUE(bytes);
      // Bytes 24 and 25 are the bit depth and colour type in IHDR, so the file must be longer than
      // that before they are read.
      ASSERT_GT(bytes->size(), 26u);
      EXPECT_EQ((*bytes)[24], c.depth);
      EXPECT_EQ((*bytes)[25], c.colourType);
      // Straight alpha is needed for the comparison below; premultiplying would change the colours
      // of translucent pixels.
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
  // Alpha and colour both vary from pixel to pixel. The 33 rows make two full bands and one band
  // of a single row.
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
    // The bound is inclusive: the exact size passes and one byte less fails. This also relies on
    // the encoder giving the same size each time.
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
  // The pixels stay as they were; the flag alone must cause the refusal, since PNG stores straight
  // alpha.
  walk.premultiplied = true;
  EXPECT_FALSE(common::encodePng(walk));
  EXPECT_FALSE(common::encodePng(common::Image{}));
}

// 16000 by 2500 is 40 million pixels, or 5,000,000 bytes at one bit each, so the limit leaves room
// even if deflate gains little. At 8 bits per pixel the raw data would be 40 MB, so the test also
// guards the reduction to one bit.
TEST(EncodePng, KeepsAFortyMegapixelOneBitImageSmall) {
  auto image = fixtures::makeImage(16000, 2500, [](uint32_t x, uint32_t y) {
    // Cells are 3 pixels wide and 5 high. Multiplication binds tighter than the shift, so bit 29
    // of the wrapped product picks black or white.
    return ((x / 3 + y / 5) * 2654435761u >> 29) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  });
  auto bytes = common::encodePng(image);
  ASSERT_TRUE(bytes);
  EXPECT_LE(bytes->size(), 8'388'608u);
}

TEST(DecodeStraight, KeepsTheColourOfTranslucentPixels) {
  // Column 0 has alpha 0 but keeps its colour, which only a straight decode can return.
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
    // Without the extra arguments the decoder premultiplies: the red of pixel (0, 0), 0x40 in the
    // source, becomes 0 because its alpha is 0.
    auto premultiplied = common::decodeImage(bytes);
    ASSERT_TRUE(premultiplied);
    EXPECT_TRUE(premultiplied->premultiplied);
    EXPECT_EQ(premultiplied->rgba[3], 0);  // pixel (0, 0) is fully transparent
    EXPECT_EQ(premultiplied->rgba[0], 0);
  }
}

TEST(DecodeStraight, UnpremultipliesAssociatedAlphaTiff) {
  auto image = fixtures::makeImage(16, 16, [](uint32_t, uint32_t) { return 0x80404040u; });
  // The same bytes are stored but tagged as already multiplied, so the decoder has to divide: 0x40
  // * 255 / 0x80 is 127.5, which rounds to 0x80.
  auto straight = common::decodeImage(fixtures::tiff(image, {.unassociatedAlpha = false}), 1u << 20,
                                      common::Alpha::straight);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->rgba[3], 0x80);
  EXPECT_EQ(straight->rgba[0], 0x80);  // 0x40 of 0x80 coverage is half intensity
}

}  // namespace

// PNGs put together by hand, so that every row filter, split image data and
// each kind of damage reach the decoder exactly as written.
struct HandPng {
  uint32_t width = 0, height = 0;
  int channels = 4;  // 3: RGB, 4: RGBA
  Bytes rows;        // each row: its filter byte, then the filtered samples
  // The largest number of stream bytes per IDAT chunk; the default puts the whole stream into one.
  // It must not be 0, or the loop in bytes() would never advance.
  size_t idatPiece = SIZE_MAX;

  static void put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  // The checksum covers the type and the data but not the length, so start is taken after the
  // length is written.
  static void chunk(Bytes& out, const char* type, const Bytes& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, data.size() + 4)));
  }
  // The rows are compressed and wrapped without being checked. A bad filter byte or a missing row
  // therefore arrives with correct checksums, and the decoder has to notice the damage itself.
  Bytes bytes() const {
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    put32(header, width);
    put32(header, height);
    // Depth 8, then colour type 6 for RGBA or 2 for RGB; the three zeros are compression, filter
    // method and no interlacing.
    header.insert(header.end(), {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
    chunk(out, "IHDR", header);
    // compressBound gives the worst case. compress2 replaces size with the real length, and the
    // resize then drops the unused tail.
    uLongf size = compressBound(rows.size());
    Bytes stream(size);
    compress2(stream.data(), &size, rows.data(), rows.size(), 6);
    stream.resize(size);
    for (size_t at = 0; at < stream.size(); at += idatPiece)
      chunk(out, "IDAT",
            Bytes(stream.begin() + at,
                  stream.begin() + at + std::min(idatPiece, stream.size() - at)));
    chunk(out, "IEND", {});
    return out;
  }
};

// Rows filtered with each of the five filters in turn, the first row
// included, and the pixels they stand for.
std::pair<HandPng, common::Image> everyFilter(int channels) {
  const common::Image image = fixtures::randomWalk(37, 12, 7);
  HandPng png{image.width, image.height, channels, {}};
  const size_t bpp = channels, length = size_t{image.width} * bpp;
  // PNG treats the row above the first one as zeros, and above starts out that way.
  Bytes above(length, 0), row(length);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < channels; ++c)
        row[x * bpp + c] = image.rgba[(y * image.width + x) * 4 + c];
    const uint8_t filter = y % 5;
    png.rows.push_back(filter);
    for (size_t i = 0; i < length; ++i) {
      // The neighbours are whole pixels away: a is the same channel to the left, b above, c above
      // left. In the first pixel a and c count as 0.
      const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      // Indexed by filter number: none, left, above, average and Paeth. Paeth takes the neighbour
      // nearest to a + b - c, and ties go to a, then b. With a = 10, b = 20 and c = 15 the
      // distances are 5, 5 and 0, so it predicts 15.
      const int predictor[] = {0, a, b, (a + b) / 2,
                               (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)};
      // The difference wraps at 256: sample 3 with prediction 10 is stored as 249, and the
      // decoder's wrapping addition gives 3 again.
      png.rows.push_back(static_cast<uint8_t>(row[i] - predictor[filter]));
    }
    // Prediction works on the unfiltered samples, so row is kept here and not the bytes just
    // written.
    above = row;
  }
  common::Image expected = image;
  if (channels == 3)
    for (size_t i = 3; i < expected.rgba.size(); i += 4) expected.rgba[i] = 255;
  return {png, expected};
}

TEST(DecodePng, UndoesEveryRowFilterInRgbAndRgba) {
  for (int channels : {3, 4}) {
    // One whole chunk, one byte per chunk, and 100 bytes. Single bytes even split the two-byte
    // zlib header across chunks.
    for (size_t piece : {SIZE_MAX, size_t{1}, size_t{100}}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, IDAT pieces of " << piece);
      auto [png, expected] = everyFilter(channels);
      png.idatPiece = piece;
      auto image = common::decodeImage(png.bytes(), 1u << 20, common::Alpha::straight);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width, expected.width);
      EXPECT_TRUE(image->rgba == expected.rgba);
    }
  }
}

// Damage to the image data is refused however the file is read; image data
// running on past the last row is what libpng tolerates, and so is it here.
TEST(DecodePng, RefusesDamagedImageDataAndToleratesExtraData) {
  auto [png, expected] = everyFilter(4);
  png.idatPiece = 64;
  const Bytes good = png.bytes();
  // IHDR takes 4 bytes of length, 4 of type, 13 of data and 4 of checksum.
  const size_t firstIdat = 8 + 25;  // signature, IHDR
  Bytes badCrc = good;
  // The first IDAT has 8 bytes of length and type and 64 of data, so this flips a bit in its
  // checksum and leaves the data alone.
  badCrc[firstIdat + 8 + 64] ^= 1;
  Bytes badData = good;
  badData[firstIdat + 8 + 10] ^= 0x55;
  HandPng badFilter = png;
  // The first byte of rows is the filter of row 0, and PNG defines only 0 to 4. bytes() computes
  // new checksums, so nothing else is wrong.
  badFilter.rows[0] = 5;
  HandPng shortRows = png;
  // The shortened rows still compress to a complete stream, so the loss shows only when the
  // samples run out.
  shortRows.rows.resize(shortRows.rows.size() - 40);
  HandPng extraRows = png;
  // 149 is one more full row: a filter byte and 37 pixels of 4 bytes.
  extraRows.rows.insert(extraRows.rows.end(), 149, 0);
  // The first IDAT fills 76 bytes, so the cut after 100 falls 24 bytes into the second one.
  const std::vector<std::pair<const char*, Bytes>> refused{
      {"IDAT checksum", badCrc},
      {"deflate data", badData},
      {"filter type 5", badFilter.bytes()},
      {"rows missing", shortRows.bytes()},
      {"cut inside IDAT", Bytes(good.begin(), good.begin() + firstIdat + 100)},
  };
  for (const auto& [name, bytes] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(common::decodeImage(bytes, 1u << 20, common::Alpha::straight));
  }
  auto extra = common::decodeImage(extraRows.bytes(), 1u << 20, common::Alpha::straight);
  ASSERT_TRUE(extra);
  EXPECT_TRUE(extra->rgba == expected.rgba);
}

// A screenshot just over the bound gets the stronger second try, and the
// bound holds for both tries.
TEST(EncodeScreenPng, TriesHarderJustOverTheBound) {
  const common::Image image = fixtures::randomWalk(300, 200, 3);
  const size_t screen = common::encodePng(image, common::kScreenPng)->size();
  const size_t strong = common::encodePng(image, common::kStrongPng)->size();
  // If both sizes were equal, the bound of strong below would already fit the first try and the
  // second would go untested.
  ASSERT_LT(strong, screen);
  // With a strong size of 80,000 bytes, the screen size may be 90,000 at most. A change to the
  // image or the settings can break this condition before the encoder itself is at fault.
  ASSERT_LE(screen, strong + strong / 8);  // the stronger size is within the retry's reach
  EXPECT_EQ(common::encodeScreenPng(image, screen)->size(), screen);
  EXPECT_EQ(common::encodeScreenPng(image, strong)->size(), strong);
  EXPECT_FALSE(common::encodeScreenPng(image, strong - 1));
}
