#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/image.h"
#include "common/jpeg_cmyk.h"
#include "common/jpeg_errors.h"
#include "common/owner_file.h"
#include "common/png_colour.h"
#include "common/tiff_memory.h"

namespace common {

// The colour chunks, so that a re-encoding says what the stored values mean.
// sRGB implies its own gamma and primaries, which libpng then reports too.
void readColourTags(png_structp png, png_infop info, ColourTags& tags) {
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) {
    tags.srgbIntent = intent;
    return;
  }
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) tags.gamma = gamma;
  png_fixed_point c[8];
  if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
    tags.chromaticities.emplace();
    std::copy(c, c + 8, tags.chromaticities->begin());
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && name && profile) {
    tags.iccName = name;
    tags.iccProfile.assign(profile, profile + length);
  }
}

namespace {

void premultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

// The straight colour of a premultiplied pixel, rounded to nearest.
void unpremultiply(std::vector<uint8_t>& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      rgba[i + c] =
          a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (rgba[i + c] * 255 + a / 2) / a));
  }
}

bool sizeAllowed(uint64_t width, uint64_t height, uint64_t maxPixels) {
  return width > 0 && height > 0 && width <= std::numeric_limits<uint32_t>::max() &&
         height <= std::numeric_limits<uint32_t>::max() && width * height <= maxPixels;
}

// A header can claim any size; data this short cannot hold that many pixels,
// so the full-size buffer is never allocated for it. Deflate expands at most
// 1032-fold and every PNG row holds at least its filter byte and one bit a
// pixel. A JPEG needs some data for every 8 x 8 block; 65536 pixels a byte is
// far beyond what even arithmetic coding reaches.
bool pngCanHold(std::span<const uint8_t> bytes, uint64_t width, uint64_t height) {
  return height * (1 + (width + 7) / 8) <= uint64_t{bytes.size()} * 1032;
}
bool jpegCanHold(std::span<const uint8_t> bytes, uint64_t width, uint64_t height) {
  return width * height <= uint64_t{bytes.size()} * 65536;
}

struct PngMemory {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

void pngRead(png_structp png, png_bytep out, size_t size) {
  auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  if (size > m->bytes.size() - m->offset) png_error(png, "truncated");
  std::memcpy(out, m->bytes.data() + m->offset, size);
  m->offset += size;
}
[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

// What the header says about the pixel data, for the whole-image path.
struct PngLayout {
  uint32_t width = 0, height = 0;
  int channels = 0;      // 3 or 4 when the whole-image path can take it
  size_t idatStart = 0;  // offset of the first IDAT chunk's data
};

// An 8-bit RGB or RGBA image, not interlaced and without a transparency key,
// is what screenshots nearly always are; its rows need no conversion beyond
// undoing the filters, so it can be inflated in one piece.
int wholeImageChannels(png_structp png, png_infop info) {
  if (png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      png_get_valid(png, info, PNG_INFO_tRNS))
    return 0;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 0;
  }
}

// libpng's regular reader with only the transformations named here: no gamma
// or colour-space conversion happens unless asked for, so every pixel comes
// out as stored (16-bit samples as their high byte). With a layout to fill,
// it stops after the header when the whole-image path can take the pixels.
// Holds no objects with destructors of its own: a decoder error longjmps out
// of it.
bool readPng(png_structp png, png_infop info, std::span<const uint8_t> bytes, uint64_t maxPixels,
             const PngMemory& memory, PngLayout* layout, Image& out, std::vector<png_bytep>& rows) {
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!sizeAllowed(width, height, maxPixels) || !pngCanHold(bytes, width, height)) return false;
  readColourTags(png, info, out.colour);
  if (layout) {
    // libpng has just read the first IDAT chunk's length and type.
    layout->channels = wholeImageChannels(png, info);
    if (layout->channels != 0 && memory.offset >= 8 &&
        std::memcmp(bytes.data() + memory.offset - 4, "IDAT", 4) == 0) {
      layout->width = width;
      layout->height = height;
      layout->idatStart = memory.offset;
      return true;
    }
    layout->channels = 0;
  }
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) return false;
  out.width = width;
  out.height = height;
  out.rgba.resize(size_t{width} * height * 4);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgba.data() + size_t{y} * width * 4;
  png_read_image(png, rows.data());
  return true;
}

uint32_t bigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The zlib stream of the consecutive IDAT chunks from the first one's data
// on; nothing when a chunk runs past the end or fails its CRC.
std::optional<std::vector<uint8_t>> idatStream(std::span<const uint8_t> bytes, size_t idatStart) {
  std::vector<uint8_t> stream;
  stream.reserve(bytes.size() - idatStart);
  for (size_t at = idatStart - 8; bytes.size() - at >= 8;) {
    const uint32_t length = bigEndian(bytes.data() + at);
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) != 0) break;
    if (length > 0x7FFFFFFF || bytes.size() - at - 8 < uint64_t{length} + 4) return std::nullopt;
    const uint8_t* data = bytes.data() + at + 8;
    if (libdeflate_crc32(0, bytes.data() + at + 4, size_t{length} + 4) != bigEndian(data + length))
      return std::nullopt;
    stream.insert(stream.end(), data, data + length);
    at += size_t{length} + 12;
  }
  return stream;
}

// Undoes one row's filter into `out`, which may be `row` itself; `above` is
// the previous reconstructed row, or null for the first.
bool unfilterRow(uint8_t filter, const uint8_t* row, const uint8_t* above, size_t length,
                 size_t bpp, uint8_t* out) {
  if (!above) {
    // The row above counts as zeros: Up is then None, Paeth is Sub.
    if (filter == 2) filter = 0;
    if (filter == 4) filter = 1;
  }
  switch (filter) {
    case 0:
      if (out != row) std::memmove(out, row, length);
      return true;
    case 1:
      std::memmove(out, row, std::min(bpp, length));
      for (size_t i = bpp; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] + out[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp && i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] + ((above ? above[i] : 0) >> 1));
      for (size_t i = bpp; i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] + ((out[i - bpp] + (above ? above[i] : 0)) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < bpp && i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] + above[i]);
      for (size_t i = bpp; i < length; ++i) {
        const int a = out[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(row[i] + predictor);
      }
      return true;
    default:
      return false;
  }
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The pixels of a PNG whose header the whole-image path took: the image data
// inflated in one call (the whole file is in memory, and a one-shot inflate
// is several times faster than a streaming one), then unfiltered row by row.
// RGBA rows are inflated into the image's own buffer and unfiltered into
// place, each row moving up by one byte per row above it (its filter bytes),
// so no second buffer of that size is touched. Nothing on anything
// irregular; the caller then leaves the file to libpng.
bool readWholePng(std::span<const uint8_t> bytes, const PngLayout& layout, Image& out) {
  auto stream = idatStream(bytes, layout.idatStart);
  if (!stream) return false;
  const size_t bpp = static_cast<size_t>(layout.channels);
  const size_t length = size_t{layout.width} * bpp;
  const size_t filteredSize = (length + 1) * layout.height;
  const size_t imageSize = size_t{layout.width} * layout.height * 4;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  std::vector<uint8_t> rgb;
  out.rgba.resize(bpp == 4 ? filteredSize : imageSize);
  if (bpp == 3) rgb.resize(filteredSize);
  uint8_t* filtered = bpp == 4 ? out.rgba.data() : rgb.data();
  if (libdeflate_zlib_decompress(decompressor.get(), stream->data(), stream->size(), filtered,
                                 filteredSize, nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  stream.reset();
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* row = filtered + (length + 1) * y;
    if (bpp == 4) {
      // Row y ends up at y * length, below row y - 1 and never past its own
      // source, which unfilterRow reads ahead of what it writes.
      uint8_t* pixels = out.rgba.data() + length * y;
      if (!unfilterRow(row[0], row + 1, y > 0 ? pixels - length : nullptr, length, bpp, pixels))
        return false;
      continue;
    }
    // In place, against the reconstructed row above, then widened to RGBA.
    uint8_t* data = rgb.data() + (length + 1) * y + 1;
    if (!unfilterRow(row[0], data, y > 0 ? data - length - 1 : nullptr, length, bpp, data))
      return false;
    uint8_t* pixels = out.rgba.data() + size_t{y} * layout.width * 4;
    for (uint32_t x = 0; x < layout.width; ++x) {
      pixels[x * 4] = data[x * 3];
      pixels[x * 4 + 1] = data[x * 3 + 1];
      pixels[x * 4 + 2] = data[x * 3 + 2];
      pixels[x * 4 + 3] = 255;
    }
  }
  out.rgba.resize(imageSize);
  out.width = layout.width;
  out.height = layout.height;
  return true;
}

// With wholeImage, 8-bit RGB and RGBA pixels are inflated in one piece when
// the file is regular, and left to libpng when it is not (libpng then
// decides, and says no to what it cannot read).
std::optional<Image> decodePng(std::span<const uint8_t> bytes, uint64_t maxPixels, Alpha alpha,
                               bool wholeImage = true) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  PngMemory memory{bytes};
  Image out;
  std::vector<png_bytep> rows;
  PngLayout layout;
  bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &memory, pngRead);
    ok = readPng(png, info, bytes, maxPixels, memory, wholeImage ? &layout : nullptr, out, rows);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) return std::nullopt;
  if (layout.channels != 0 && !readWholePng(bytes, layout, out))
    return decodePng(bytes, maxPixels, alpha, false);
  // The stored form is straight alpha.
  if (alpha == Alpha::premultiplied) premultiply(out.rgba);
  out.premultiplied = alpha == Alpha::premultiplied;
  return out;
}

std::optional<Image> decodeJpeg(std::span<const uint8_t> bytes, uint64_t maxPixels, Alpha alpha) {
  jpeg_decompress_struct info;
  JpegErrors error;
  useJpegErrors(info, error);
  // Everything that must be released after a longjmp lives outside this frame.
  Image out;
  std::vector<uint8_t> cmykRow;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(&info);
  if (!sizeAllowed(info.output_width, info.output_height, maxPixels) ||
      !jpegCanHold(bytes, info.output_width, info.output_height)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgba.resize(size_t{out.width} * out.height * 4);
  if (cmyk) cmykRow.resize(size_t{out.width} * 4);
  while (info.output_scanline < info.output_height) {
    uint8_t* row = out.rgba.data() + size_t{info.output_scanline} * out.width * 4;
    JSAMPROW target = cmyk ? cmykRow.data() : row;
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) cmykRowToRgba(cmykRow.data(), out.width, info.saw_Adobe_marker, row);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  out.premultiplied = alpha == Alpha::premultiplied;  // opaque: both forms are the same bytes
  return out;
}

}  // namespace

namespace {

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto& m = *static_cast<TiffMemory*>(handle);
  if (size < 0 || m.offset >= m.bytes.size()) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), m.bytes.size() - m.offset);
  std::memcpy(buffer, m.bytes.data() + m.offset, n);
  m.offset += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto& m = *static_cast<TiffMemory*>(handle);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.offset : m.bytes.size();
  uint64_t target = base + offset;  // libtiff passes negative offsets as wrapped values
  if (target > m.bytes.size()) return static_cast<toff_t>(-1);
  m.offset = target;
  return m.offset;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->bytes.size(); }
int tiffMap(thandle_t handle, void** base, toff_t* size) {
  auto& m = *static_cast<TiffMemory*>(handle);
  *base = const_cast<uint8_t*>(m.bytes.data());
  *size = m.bytes.size();
  return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

TIFF* openTiffMemory(TiffMemory& memory) {
  // libtiff reports problems through global handlers that print by default;
  // these tools never write diagnostics.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  return TIFFClientOpen("memory", "rm", &memory, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                        tiffMap, tiffUnmap);
}

namespace {

// Plain 8-bit RGBA strips with unassociated alpha, stored top-left first: read
// as they are, since the RGBA interface would premultiply them and lose the
// colour of translucent pixels.
bool storedStraight(TIFF* tiff, uint32_t width) {
  uint16_t samples = 0, bits = 0, photometric = 0, planar = 0, orientation = ORIENTATION_TOPLEFT;
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB &&
         samples == 4 && bits == 8 && planar == PLANARCONFIG_CONTIG &&
         orientation == ORIENTATION_TOPLEFT && extraCount == 1 && extra &&
         extra[0] == EXTRASAMPLE_UNASSALPHA && !TIFFIsTiled(tiff) &&
         TIFFScanlineSize64(tiff) == uint64_t{width} * 4;
}

std::optional<Image> readStraightRows(TIFF* tiff, uint32_t width, uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.premultiplied = false;
  out.rgba.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff, out.rgba.data() + size_t{y} * width * 4, y, 0) < 0)
      return std::nullopt;
  }
  return out;
}

std::optional<Image> decodeTiff(std::span<const uint8_t> bytes, uint64_t maxPixels, Alpha alpha) {
  TiffMemory memory{bytes};
  TIFF* tiff = openTiffMemory(memory);
  if (!tiff) return std::nullopt;
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  char message[1024];
  if (!sizeAllowed(width, height, maxPixels) || !TIFFRGBAImageOK(tiff, message)) {
    TIFFClose(tiff);
    return std::nullopt;
  }
  if (alpha == Alpha::straight && storedStraight(tiff, width)) {
    auto out = readStraightRows(tiff, width, height);
    TIFFClose(tiff);
    return out;
  }
  std::vector<uint32_t> raster(size_t{width} * height);
  // The RGBA interface hands out associated (premultiplied) alpha.
  int ok = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1);
  TIFFClose(tiff);
  if (!ok) return std::nullopt;
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    out.rgba[i * 4] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    out.rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    out.rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    out.rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  if (alpha == Alpha::straight) {
    unpremultiply(out.rgba);
    out.premultiplied = false;
  }
  return out;
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const uint8_t> b) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), png, 8) == 0) return ImageFormat::png;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::jpeg;
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
    return ImageFormat::tiff;
  return ImageFormat::unknown;
}

std::optional<Image> decodeImage(std::span<const uint8_t> bytes, uint64_t maxPixels) {
  return decodeImage(bytes, maxPixels, Alpha::premultiplied);
}

std::optional<Image> decodeImage(std::span<const uint8_t> bytes, uint64_t maxPixels, Alpha alpha) {
  // An image the memory cannot hold is refused like any other bad image.
  try {
    switch (sniffImageFormat(bytes)) {
      case ImageFormat::png:
        return decodePng(bytes, maxPixels, alpha);
      case ImageFormat::jpeg:
        return decodeJpeg(bytes, maxPixels, alpha);
      case ImageFormat::tiff:
        return decodeTiff(bytes, maxPixels, alpha);
      case ImageFormat::unknown:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

std::optional<Image> decodeImageFile(const std::string& path, uint64_t maxPixels) {
  std::string data;
  // A compressed file larger than this would not decode within maxPixels anyway.
  if (!readWholeFile(path, data, size_t{1} << 31)) return std::nullopt;
  return decodeImage(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                     maxPixels);
}

}  // namespace common
