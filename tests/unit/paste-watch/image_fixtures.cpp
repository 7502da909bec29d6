/*
 * Builds the images and encoded files that the image tests use as input. Pictures come from a fill
 * function or a seeded generator, so the same arguments give the same pixels on each run. They are
 * then encoded as PNG or TIFF, and further chunks can be spliced into a finished PNG without
 * encoding it again. Where a fixture cannot be made, several helpers throw, so the test stops
 * there and does not go on with bad input.
 */
#include "tests/unit/paste-watch/image_fixtures.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fixtures {

// Calls fill row by row from left to right, an order that fills with a random engine depend on.
// Each value is 0xAABBGGRR: on a little-endian machine the low byte, red, comes first in memory.
common::Image makeImage(uint32_t width, uint32_t height,
                        const std::function<uint32_t(uint32_t, uint32_t)>& fill) {
  common::Image image;
  image.width = width;
  image.height = height;
  // Fills give straight alpha, and the PNG encoder refuses images marked as premultiplied.
  image.premultiplied = false;
  // Widening first keeps the product from wrapping at 32 bits for very large images.
  image.rgba.resize(size_t{width} * height * 4);
  uint8_t* p = image.rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      uint32_t c = fill(x, y);
      std::memcpy(p, &c, 4);
    }
  }
  return image;
}

// Imitates a screenshot with flat panels and lines of text on white. The seed comes from the size,
// so two calls with the same size match. Width and height must not be 0, because both are used as
// divisors for random positions.
common::Image screenLike(uint32_t width, uint32_t height) {
  std::mt19937 engine(width * 7919u + height);
  auto random = [&engine]() -> uint32_t { return static_cast<uint32_t>(engine()); };
  // Panels: a sidebar, a title bar, a few buttons; text lines of short strokes.
  struct Panel {
    uint32_t x0, y0, x1, y1, colour;
  };
  // For 300 by 200 the title bar is 200 / 30 + 8 = 14 rows high and the sidebar is 50 columns
  // wide.
  std::vector<Panel> panels{{0, 0, width, height / 30 + 8, 0xFFE8E8E8},
                            {0, height / 30 + 8, width / 6, height, 0xFFF3EFEA}};
  for (int i = 0; i < 12; ++i) {
    uint32_t x = random() % width, y = random() % height;
    // Edges are clipped to the image. Braced values are evaluated from left to right, so the
    // random draws keep their order; as plain function arguments they might not. Each colour
    // channel ends up between 0x40 and 0x7F.
    panels.push_back({x, y, std::min(width, x + 60 + random() % 200),
                      std::min(height, y + 20 + random() % 40),
                      0xFF000000u | (random() & 0x7F7F7Fu) | 0x404040u});
  }
  // Glyph-like stroke pattern per text row, varied by a per-line seed.
  const uint32_t lineHeight = 22;
  // The extra entry covers a partial last line; without it the bottom rows could index past the
  // end.
  std::vector<uint32_t> lineSeed(height / lineHeight + 1);
  for (auto& s : lineSeed) s = random();
  return makeImage(width, height, [&](uint32_t x, uint32_t y) -> uint32_t {
    // Searched from the back, so a panel added later lies on top and a button can cover the
    // sidebar.
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
      if (x >= it->x0 && x < it->x1 && y >= it->y0 && y < it->y1) return it->colour;
    }
    uint32_t line = y / lineHeight, inLine = y % lineHeight;
    // Text takes rows 5 to 17 of each 22-row line and starts 20 pixels right of the sidebar. Lines
    // whose seed ends in two zero bits, about one in four, stay blank.
    if (x < width / 6 + 20 || inLine < 5 || inLine > 17 || (lineSeed[line] & 3) == 0)
      return 0xFFFFFFFF;
    uint32_t glyph = (x / 9) * 2654435761u ^ lineSeed[line];
    if ((glyph >> 28) == 0) return 0xFFFFFFFF;  // a space
    uint32_t gx = x % 9, gy = inLine - 5;
    // Columns 7 and 8 of each 9-pixel cell are the gap between letters. The row shifts the bit
    // that is read, so strokes slant and repeat every four rows.
    bool ink = ((glyph >> (gx + gy % 4)) & 1) && gx < 7;
    if (!ink) return 0xFFFFFFFF;
    // Anti-aliased edges in a few greys.
    uint8_t level = static_cast<uint8_t>(0x20 + ((glyph >> gy) & 3) * 0x30);
    // The level is 0x20, 0x50, 0x80 or 0xB0, the same in all three channels.
    return 0xFF000000u | level << 16 | level << 8 | level;
  });
}

// Independent opaque pixels, which leave filters and deflate almost nothing to gain.
common::Image noise(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 engine(seed);
  return makeImage(width, height,
                   [&](uint32_t, uint32_t) { return 0xFF000000u | (engine() & 0xFFFFFFu); });
}

// Neighbours in a row differ by -16 to 15 per channel, so row filters help while exact repeats are
// rare. Each row starts from new random values, and 250 plus 10 wraps to 4.
common::Image randomWalk(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 engine(seed);
  auto random = [&engine]() -> uint32_t { return static_cast<uint32_t>(engine()); };
  common::Image image = makeImage(width, height, [](uint32_t, uint32_t) { return 0u; });
  uint8_t* p = image.rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t c[3] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                    static_cast<uint8_t>(random())};
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      for (int k = 0; k < 3; ++k) {
        c[k] = static_cast<uint8_t>(c[k] + static_cast<int>(random() % 32) - 16);  // wraps
        p[k] = c[k];
      }
      p[3] = 255;
    }
  }
  return image;
}

Bytes png(const common::Image& image, const common::PngSettings& settings) {
  auto bytes = common::encodePng(image, settings);
  // Throwing here keeps a failed encoding from being taken for a fault in the code that reads the
  // fixture.
  if (!bytes) throw std::runtime_error("fixture PNG failed");
  return *bytes;
}

namespace {

void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The type must have exactly four characters, since the data is copied to offset 8 and the
// checksum reads four bytes of type. The size field counts the data only.
Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  out.reserve(data.size() + 12);
  put32(out, static_cast<uint32_t>(data.size()));
  for (char c : type) out.push_back(static_cast<uint8_t>(c));
  out.resize(8 + data.size());
  if (!data.empty()) std::memcpy(out.data() + 8, data.data(), data.size());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put32(out, static_cast<uint32_t>(crc));
  return out;
}

}  // namespace

// Writes the samples through libpng in the requested depth and colour type, so layouts that
// encodePng would reduce can be tested as they are.
Bytes png(const RawPng& raw) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t length) {
        auto* sink = static_cast<Bytes*>(png_get_io_ptr(p));
        sink->insert(sink->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, raw.width, raw.height, raw.depth, raw.colourType,
               raw.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  std::vector<png_byte> alphas;
  for (uint32_t c : raw.palette) {
    // Palette colours are packed like pixels, with red lowest and alpha highest; the alphas go
    // into a separate table.
    entries.push_back({png_byte(c), png_byte(c >> 8), png_byte(c >> 16)});
    alphas.push_back(png_byte(c >> 24));
  }
  if (!entries.empty()) {
    png_set_PLTE(png, info, entries.data(), int(entries.size()));
    png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t perRow = size_t{raw.width} * channels;
  // Rounds up to whole bytes: three 4-bit samples are 12 bits and need two.
  std::vector<png_byte> row((perRow * raw.depth + 7) / 8);
  // Adam7 takes seven passes, each fed with all the full rows; libpng picks the pixels it needs.
  // Without interlacing there is one pass.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < raw.height; ++y) {
      // Small samples are ORed in below, so bits of the previous row must be cleared first.
      std::fill(row.begin(), row.end(), 0);
      for (size_t i = 0; i < perRow; ++i) {
        uint16_t v = raw.samples[y * perRow + i];
        if (raw.depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[i * 2] = png_byte(v >> 8), row[i * 2 + 1] = png_byte(v);
        } else {
          size_t bit = i * raw.depth;
          // Samples fill a byte from its high end: at depth 2, sample 1 starts at bit 2 and is
          // shifted left by 8 - 2 - 2 = 4. A value too large for the depth would spill into its
          // neighbour.
          row[bit / 8] |= png_byte(v << (8 - raw.depth - bit % 8));
        }
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Each chunk goes in directly after IHDR, so the last one listed comes first in the file.
  for (const auto& [type, data] : raw.chunks) out = withChunk(out, type, data);
  return out;
}

// Returns the data of the first chunk of this type. The walk starts after the signature and steps
// over 12 bytes of framing plus the data; a chunk without data gives an empty result, not nullopt.
std::optional<Bytes> chunkData(const Bytes& png, const std::string& type) {
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) == type)
      return Bytes(png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
    at += 12 + size_t{length};
  }
  return std::nullopt;
}

// The image is taken by value, so the caller's bytes stay unchanged and can serve for further
// variants.
Bytes withChunk(Bytes png, const std::string& type, const Bytes& data, bool beforeData) {
  Bytes c = chunk(type, data);
  size_t at = beforeData ? 8 + 25 : png.size() - 12;  // after IHDR, or before IEND
  png.insert(png.begin() + static_cast<long>(at), c.begin(), c.end());
  return png;
}

Bytes textChunk(const std::string& keyword, const std::string& text) {
  Bytes out(keyword.begin(), keyword.end());
  out.push_back(0);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes exifBlock(bool withGps) {
  // Little-endian TIFF header, IFD0 at 8 with one entry.
  Bytes b{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  uint16_t tag = withGps ? 0x8825 : 0x010F;  // GPS pointer, or the camera maker
  // A little-endian entry of type 4 (LONG), count 1 and value 26. Header, entry count, entry and
  // next-directory offset take 8 + 2 + 12 + 4 = 26 bytes, so a GPS pointer leads to the last eight
  // zeros, which read as a directory with no entries.
  Bytes entry{
      static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 4, 0, 1, 0, 0, 0, 26, 0, 0, 0};
  b.insert(b.end(), entry.begin(), entry.end());
  Bytes tail{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes paddedTo(Bytes png, size_t size) {
  // An empty chunk already takes 12 bytes, so a smaller gap cannot be filled.
  if (size < png.size() + 12) throw std::runtime_error("cannot pad that little");
  return withChunk(std::move(png), "paDd", Bytes(size - png.size() - 12, 0), false);
}

// TIFFOpen works on a path, so the image goes through a temporary file that is removed after it is
// read back.
Bytes tiff(const common::Image& image, const TiffOptions& options) {
  char path[] = "/tmp/pw-fixture-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  // These handlers apply to the whole process, so libtiff stays quiet after this call too.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path, "w");
  if (!t) throw std::runtime_error("TIFFOpen");
  // Each page repeats the picture in a directory of its own, so the fields are set again every
  // time.
  for (int page = 0; page < options.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, options.jpeg ? 3 : 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (options.jpeg) {
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 75);
    } else {
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      // Only the tag changes; the samples are written as given and are not multiplied for
      // associated alpha.
      uint16_t extra = options.unassociatedAlpha ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    if (page == 0) {
      // The offset 8 merely makes the tag present; no EXIF or GPS directory is written here.
      if (options.exif) TIFFSetField(t, TIFFTAG_EXIFIFD, uint64_t{8});
      if (options.gps) TIFFSetField(t, TIFFTAG_GPSIFD, uint64_t{8});
      if (options.iptc) {
        static uint32_t record[4] = {0x1C020000u, 0, 0, 0};
        // The count is in 32-bit words, not bytes, so it matches the four entries of the record.
        TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, 4u, record);
      }
      if (options.photoshopIptc) {
        static uint8_t resources[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0,    0,
                                      0,   0,   0,   4,   0x1C, 0x02, 0x00, 0x00};
        TIFFSetField(t, TIFFTAG_PHOTOSHOP, uint32_t{sizeof resources}, resources);
      }
    }
    std::vector<uint8_t> row(size_t{image.width} * 4);
    for (uint32_t y = 0; y < image.height; ++y) {
      const uint8_t* in = image.rgba.data() + size_t{y} * image.width * 4;
      if (options.jpeg) {
        // The JPEG variant has three samples per pixel, so alpha is dropped and only part of the
        // row buffer is used.
        for (uint32_t x = 0; x < image.width; ++x) std::memcpy(&row[x * 3], in + x * 4, 3);
      } else {
        std::memcpy(row.data(), in, row.size());
      }
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  // Read only after TIFFClose, which writes out whatever libtiff still holds.
  Bytes bytes = readFile(path);
  ::unlink(path);
  return bytes;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixtures
