#include "common/image_reduce.h"

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h, which it extends.
#include <jerror.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "common/byte_source.h"
#include "common/jpeg_cmyk.h"
#include "common/jpeg_errors.h"
#include "common/png_colour.h"

namespace common {

namespace {

std::vector<std::pair<uint32_t, uint32_t>> spans(uint32_t source, uint32_t target) {
  std::vector<std::pair<uint32_t, uint32_t>> result(target);
  for (uint32_t t = 0; t < target; ++t) {
    auto start = uint32_t(uint64_t{t} * source / target);
    auto end = uint32_t(uint64_t{t + 1} * source / target);
    if (end <= start) end = start + 1;
    result[t] = {start, end};
  }
  return result;
}

inline uint8_t premultiplied(uint8_t c, uint8_t a) {
  return a == 255 ? c : static_cast<uint8_t>((c * a + 127) / 255);
}

}  // namespace

AreaReducer::AreaReducer(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width,
                         uint32_t height, bool rowsInOrder)
    : width_(width),
      height_(height),
      columns_(spans(sourceWidth, width)),
      rows_(spans(sourceHeight, height)),
      rowSums_(size_t{width} * 4),
      streaming_(rowsInOrder && height <= sourceHeight) {
  // Shrinking, each source row falls into exactly one target row, and the
  // target rows follow each other: one row of sums at a time suffices.
  sums_.assign(streaming_ ? size_t{width} * 4 : size_t{width} * height * 4, 0);
  if (streaming_) {
    out_.width = width;
    out_.height = height;
    out_.rgba.assign(size_t{width} * height * 4, 0);
  }
}

void AreaReducer::addRow(uint32_t y, const uint8_t* rgba) {
  for (uint32_t tx = 0; tx < width_; ++tx) {
    uint64_t s[4] = {};
    for (uint32_t x = columns_[tx].first; x < columns_[tx].second; ++x)
      for (int c = 0; c < 4; ++c) s[c] += rgba[size_t{x} * 4 + c];
    for (int c = 0; c < 4; ++c) rowSums_[tx * 4 + c] = s[c];
  }
  if (!streaming_) return addRowSums(y);
  while (current_ < height_ && y >= rows_[current_].second) ++current_;
  if (current_ >= height_ || y < rows_[current_].first) return;
  for (size_t i = 0; i < rowSums_.size(); ++i) sums_[i] += rowSums_[i];
  if (y + 1 == rows_[current_].second) {
    storeRow(current_, sums_.data());
    std::fill(sums_.begin(), sums_.end(), 0);
    ++current_;
  }
}

void AreaReducer::storeRow(uint32_t ty, const uint64_t* sums) {
  uint8_t* out = &out_.rgba[size_t{ty} * width_ * 4];
  for (uint32_t tx = 0; tx < width_; ++tx) {
    uint64_t count =
        uint64_t{columns_[tx].second - columns_[tx].first} * (rows_[ty].second - rows_[ty].first);
    for (int c = 0; c < 4; ++c) out[tx * 4 + c] = uint8_t((sums[tx * 4 + c] + count / 2) / count);
  }
}

void AreaReducer::addPixels(uint32_t y, uint32_t x0, uint32_t step, const uint8_t* rgba,
                            uint32_t count) {
  const uint64_t last = uint64_t{x0} + uint64_t{step} * count;  // one past the last pixel's x
  for (uint32_t tx = 0; tx < width_; ++tx) {
    uint64_t s[4] = {};
    uint64_t x = std::max<uint64_t>(columns_[tx].first, x0);
    x += (step - (x - x0) % step) % step;  // the first x of this row in the span
    for (; x < columns_[tx].second && x < last; x += step) {
      const uint8_t* p = rgba + (x - x0) / step * 4;
      for (int c = 0; c < 4; ++c) s[c] += p[c];
    }
    for (int c = 0; c < 4; ++c) rowSums_[tx * 4 + c] = s[c];
  }
  addRowSums(y);
}

void AreaReducer::addRowSums(uint32_t y) {
  for (uint32_t ty = 0; ty < height_; ++ty) {
    if (y < rows_[ty].first || y >= rows_[ty].second) continue;
    uint64_t* target = &sums_[size_t{ty} * width_ * 4];
    for (size_t i = 0; i < rowSums_.size(); ++i) target[i] += rowSums_[i];
  }
}

Image AreaReducer::finish() {
  if (!streaming_) {
    out_.width = width_;
    out_.height = height_;
    out_.rgba.resize(sums_.size());
    for (uint32_t ty = 0; ty < height_; ++ty) storeRow(ty, &sums_[size_t{ty} * width_ * 4]);
  }
  return std::move(out_);
}

Image scaleImage(const Image& source, uint32_t width, uint32_t height) {
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0) {
    Image empty;
    empty.width = width;
    empty.height = height;
    empty.rgba.assign(size_t{width} * height * 4, 0);
    return empty;
  }
  AreaReducer reducer(source.width, source.height, width, height);
  for (uint32_t y = 0; y < source.height; ++y)
    reducer.addRow(y, source.rgba.data() + size_t{y} * source.width * 4);
  return reducer.finish();
}

namespace {

// What one reduction may cost: the decoder's own working memory (libjpeg's
// coefficient buffers, a TIFF strip or tile and its band of pixels), and the
// bytes read from the source. Pixels are bounded by the caller's maxPixels.
constexpr size_t kWorkBytes = size_t{128} << 20;
constexpr uint64_t kReadBytes = uint64_t{512} << 20;
// A progressive JPEG may spread its data over this many scans; more is
// only a way to make the decoder work forever.
constexpr int kMaxScans = 100;

bool pixelsAllowed(uint64_t width, uint64_t height, uint64_t maxPixels) {
  return width > 0 && height > 0 && width * height <= maxPixels;
}

// A reduction that keeps a sum for every target pixel stays in the budget.
bool sumsAllowed(uint64_t width, uint64_t height, bool streamed) {
  if (width == 0 || height == 0) return false;
  return streamed || width * height * 4 * sizeof(uint64_t) <= kWorkBytes;
}

// ---- PNG, row by row; interlaced images pass by pass ----

void pngRead(png_structp png, png_bytep out, size_t size) {
  auto* reader = static_cast<SequentialReader*>(png_get_io_ptr(png));
  if (reader->read(out, size) != size) png_error(png, "truncated");
}
[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngQuiet(png_structp, png_const_charp) {}

void premultiplyRow(std::vector<uint8_t>& row, size_t pixels) {
  for (size_t i = 0; i < pixels * 4; i += 4)
    for (int c = 0; c < 3; ++c) row[i + c] = premultiplied(row[i + c], row[i + 3]);
}

// Holds no objects with destructors: a decoder error longjmps out of it.
// The transformations are the whole decoder's (no gamma or colour change,
// 16-bit samples as their high byte). An interlaced image is not put
// together: each pass's pixels go straight to their place in the reduction.
bool streamPng(png_structp png, png_infop info, uint64_t maxPixels, const TargetSize& target,
               std::optional<AreaReducer>& reducer, std::vector<uint8_t>& row, ColourTags& colour,
               ReducedImage& out) {
  png_read_info(png, info);
  readColourTags(png, info, colour);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!pixelsAllowed(w, h, maxPixels)) return false;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  auto [width, height] = target(w, h);
  if (!sumsAllowed(width, height, !interlaced && height <= h)) return false;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) return false;
  out.sourceWidth = w;
  out.sourceHeight = h;
  row.resize(size_t{w} * 4);
  reducer.emplace(w, h, width, height, !interlaced);
  if (!interlaced) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      premultiplyRow(row, w);
      reducer->addRow(y, row.data());
    }
    return true;
  }
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
    if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(png, row.data(), nullptr);
      premultiplyRow(row, columns);
      reducer->addPixels(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_PASS_START_COL(pass),
                         1u << PNG_PASS_COL_SHIFT(pass), row.data(), columns);
    }
  }
  return true;
}

bool reducePng(ByteSource& source, const TargetSize& target, uint64_t maxPixels,
               ReducedImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  SequentialReader reader(source, kReadBytes);
  std::optional<AreaReducer> reducer;
  std::vector<uint8_t> row;
  ColourTags colour;
  bool done = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &reader, pngRead);
    // Ancillary chunks are not needed here; a huge one is not even buffered.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(png, kWorkBytes / 16);
    done = streamPng(png, info, maxPixels, target, reducer, row, colour, out);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (done) {
    out.image = reducer->finish();
    // What the stored values mean travels with them into a re-encoding.
    out.image.colour = std::move(colour);
  }
  return done;
}

// ---- JPEG, scanline by scanline, scaled by the decoder ----

struct JpegSource {
  jpeg_source_mgr manager;
  SequentialReader* reader;
};

void jpegInit(j_decompress_ptr) {}
boolean jpegFill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  auto bytes = source->reader->next();
  if (bytes.empty()) {
    // The end of the data: an end-of-image marker, as libjpeg's own sources
    // give (the warning it raises refuses the image).
    static const JOCTET end[2] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = end;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  source->manager.next_input_byte = bytes.data();
  source->manager.bytes_in_buffer = bytes.size();
  return TRUE;
}
void jpegSkip(j_decompress_ptr info, long count) {
  auto& manager = reinterpret_cast<JpegSource*>(info->src)->manager;
  while (count > static_cast<long>(manager.bytes_in_buffer)) {
    count -= static_cast<long>(manager.bytes_in_buffer);
    jpegFill(info);
  }
  manager.next_input_byte += count;
  manager.bytes_in_buffer -= static_cast<size_t>(count);
}
void jpegTerm(j_decompress_ptr) {}

void countScans(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > kMaxScans) common->err->error_exit(common);
}

bool streamJpeg(jpeg_decompress_struct& info, uint64_t maxPixels, const TargetSize& target,
                std::optional<AreaReducer>& reducer, std::vector<uint8_t>& row,
                std::vector<uint8_t>& cmykRow, ReducedImage& out) {
  jpeg_read_header(&info, TRUE);
  if (!pixelsAllowed(info.image_width, info.image_height, maxPixels)) return false;
  auto [width, height] = target(info.image_width, info.image_height);
  out.sourceWidth = info.image_width;
  out.sourceHeight = info.image_height;
  // The decoder's own downscaling averages blocks; keep at least the target size.
  unsigned denominator = 8;
  while (denominator > 1 && ((info.image_width + denominator - 1) / denominator < width ||
                             (info.image_height + denominator - 1) / denominator < height))
    denominator /= 2;
  info.scale_num = 1;
  info.scale_denom = denominator;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  // A progressive image keeps every coefficient until its last scan: beyond
  // the budget libjpeg would need a backing store, which it refuses.
  info.mem->max_memory_to_use = static_cast<long>(kWorkBytes);
  jpeg_start_decompress(&info);
  row.resize(size_t{info.output_width} * 4);
  if (cmyk) cmykRow.resize(size_t{info.output_width} * 4);
  if (!sumsAllowed(width, height, height <= info.output_height)) return false;
  reducer.emplace(info.output_width, info.output_height, width, height, true);
  while (info.output_scanline < info.output_height) {
    JDIMENSION y = info.output_scanline;
    JSAMPROW target = cmyk ? cmykRow.data() : row.data();
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) cmykRowToRgba(cmykRow.data(), info.output_width, info.saw_Adobe_marker, row.data());
    reducer->addRow(y, row.data());
  }
  jpeg_finish_decompress(&info);
  return true;
}

bool reduceJpeg(ByteSource& source, const TargetSize& target, uint64_t maxPixels,
                ReducedImage& out) {
  jpeg_decompress_struct info;
  JpegErrors error;
  useJpegErrors(info, error);
  SequentialReader reader(source, kReadBytes);
  JpegSource jpegSource{{}, &reader};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = countScans;
  std::optional<AreaReducer> reducer;
  std::vector<uint8_t> row, cmykRow;
  bool done = false;
  jpeg_create_decompress(&info);
  if (!setjmp(error.jump)) {
    jpegSource.manager.init_source = jpegInit;
    jpegSource.manager.fill_input_buffer = jpegFill;
    jpegSource.manager.skip_input_data = jpegSkip;
    jpegSource.manager.resync_to_restart = jpeg_resync_to_restart;
    jpegSource.manager.term_source = jpegTerm;
    info.src = &jpegSource.manager;
    info.progress = &progress;
    done = streamJpeg(info, maxPixels, target, reducer, row, cmykRow, out);
  }
  jpeg_destroy_decompress(&info);
  if (done) out.image = reducer->finish();
  return done;
}

// ---- TIFF: plain layouts scanline by scanline, the rest in bands of whole
// strips or tiles through libtiff's RGBA reader ----

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size);
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence);
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle);
int tiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void tiffNoUnmap(thandle_t, void*, toff_t) {}

struct TiffSource {
  ByteSource& source;
  uint64_t offset = 0;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto& t = *static_cast<TiffSource*>(handle);
  if (size <= 0) return 0;
  size_t got = t.source.readAt(t.offset, buffer, static_cast<size_t>(size));
  t.offset += got;
  return static_cast<tmsize_t>(got);
}
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto& t = *static_cast<TiffSource*>(handle);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? t.offset : t.source.size();
  uint64_t target = base + offset;  // libtiff passes negative offsets as wrapped values
  if (target > t.source.size()) return static_cast<toff_t>(-1);
  t.offset = target;
  return t.offset;
}
toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->source.size(); }

TIFF* openTiff(TiffSource& source) {
  // Quiet, never mapped (a sparse file stays unread where nothing points),
  // and no single allocation beyond the budget (strip tables included).
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kWorkBytes / 2));
  TIFF* tiff = TIFFClientOpenExt("image", "rm", &source, tiffRead, tiffWrite, tiffSeek, tiffClose,
                                 tiffSize, tiffNoMap, tiffNoUnmap, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// The layouts read here row by row: unsigned grey, palette or RGB samples
// of 1 to 16 bits, one plane, top-left first, optionally one alpha sample.
struct PlainTiff {
  uint16_t photometric = 0, bits = 0, samples = 0, colours = 0;
  bool alpha = false, associated = false;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  bool wideMap = false;  // 16-bit colour map entries (else old 8-bit ones)
};

bool plainLayout(TIFF* tiff, PlainTiff& p) {
  uint16_t planar = 0, orientation = 0, format = 0, extraCount = 0, compression = 0;
  uint16_t* extra = nullptr;
  if (TIFFIsTiled(tiff) || !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &p.photometric)) return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT ||
      format != SAMPLEFORMAT_UINT || compression == COMPRESSION_OJPEG ||
      compression == COMPRESSION_JPEG)
    return false;
  switch (p.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      p.colours = 1;
      if (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8 && p.bits != 16) return false;
      break;
    case PHOTOMETRIC_PALETTE:
      p.colours = 1;
      if (p.bits != 1 && p.bits != 2 && p.bits != 4 && p.bits != 8) return false;
      if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &p.red, &p.green, &p.blue)) return false;
      for (uint32_t i = 0; i < (1u << p.bits) && !p.wideMap; ++i)
        p.wideMap = p.red[i] >= 256 || p.green[i] >= 256 || p.blue[i] >= 256;
      break;
    case PHOTOMETRIC_RGB:
      p.colours = 3;
      if (p.bits != 8 && p.bits != 16) return false;
      break;
    default:
      return false;
  }
  if (p.samples != p.colours && p.samples != p.colours + 1) return false;
  if (p.samples == p.colours + 1) {
    // As libtiff's RGBA reader: an unspecified extra sample is taken as
    // associated alpha.
    p.alpha = true;
    p.associated = extraCount == 0 || !extra || extra[0] != EXTRASAMPLE_UNASSALPHA;
  }
  return true;
}

// One stored sample as 8 bits: 16-bit samples as their high byte, lower
// depths stretched over the range.
inline unsigned sampleAt(const uint8_t* row, size_t index, unsigned bits) {
  switch (bits) {
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + index * 2, 2);  // libtiff hands out native byte order
      return v >> 8;
    }
    case 8:
      return row[index];
    default: {
      size_t bit = index * bits;
      unsigned v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      return v;
    }
  }
}

void plainRowToRgba(const PlainTiff& p, const uint8_t* in, uint32_t width, uint8_t* out) {
  const unsigned top = p.bits >= 8 ? 255 : (1u << p.bits) - 1;
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    size_t at = size_t{x} * p.samples;
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      unsigned i = sampleAt(in, at, p.bits);
      auto entry = [&](uint16_t v) { return uint8_t(p.wideMap ? v >> 8 : v); };
      out[0] = entry(p.red[i]), out[1] = entry(p.green[i]), out[2] = entry(p.blue[i]);
    } else if (p.colours == 1) {
      unsigned v = sampleAt(in, at, p.bits) * 255 / top;
      if (p.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
      out[0] = out[1] = out[2] = uint8_t(v);
    } else {
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(sampleAt(in, at + c, p.bits));
    }
    out[3] = p.alpha ? uint8_t(sampleAt(in, at + p.colours, p.bits) * 255 / top) : 255;
    if (p.alpha && !p.associated)
      for (int c = 0; c < 3; ++c) out[c] = premultiplied(out[c], out[3]);
  }
}

// Sequential scanlines: libtiff decodes each strip once, front to back, and
// reads a strip's data only as far as the rows need it.
bool reducePlainTiff(TIFF* tiff, const PlainTiff& p, uint32_t w, uint32_t h, AreaReducer& reducer) {
  tmsize_t size = TIFFScanlineSize(tiff);
  if (size <= 0 || uint64_t(size) < (uint64_t{w} * p.samples * p.bits + 7) / 8) return false;
  std::vector<uint8_t> scanline(static_cast<size_t>(size)), row(size_t{w} * 4);
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tiff, scanline.data(), y, 0) < 0) return false;
    plainRowToRgba(p, scanline.data(), w, row.data());
    reducer.addRow(y, row.data());
  }
  return true;
}

// Everything else through the RGBA reader, in bands of whole strips or tile
// rows so that each is decoded once; refused when one strip or tile row is
// beyond the budget.
bool reduceTiffInBands(TIFF* tiff, uint32_t w, uint32_t h, AreaReducer& reducer) {
  uint32_t unit = 0;
  uint64_t unitBytes = 0;
  if (TIFFIsTiled(tiff)) {
    uint32_t tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    unit = tileHeight;
    unitBytes = uint64_t(std::max<tmsize_t>(0, TIFFTileSize(tiff)));
  } else {
    uint32_t rowsPerStrip = h;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    unit = std::min(rowsPerStrip, h);
    unitBytes = uint64_t(std::max<tmsize_t>(0, TIFFStripSize(tiff)));
  }
  if (unit == 0 || unitBytes > kWorkBytes / 4 || uint64_t{w} * unit * 4 > kWorkBytes / 4)
    return false;
  // About 1 MiB of pixels per band, in whole units.
  const uint64_t rowBytes = uint64_t{w} * 4;
  uint32_t band = unit * std::max<uint32_t>(1, uint32_t((uint64_t{1} << 20) / rowBytes / unit));
  band = std::min(band, h);
  char message[1024];
  TIFFRGBAImage reader;
  if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reader, tiff, 1, message))
    return false;
  reader.req_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint32_t> raster(size_t{w} * band);
  std::vector<uint8_t> row(size_t{w} * 4);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; y += band) {
    uint32_t rows = std::min(band, h - y);
    reader.row_offset = static_cast<int>(y);
    reader.col_offset = 0;
    if (!TIFFRGBAImageGet(&reader, raster.data(), w, rows)) {
      ok = false;
      break;
    }
    // The RGBA reader hands out associated (premultiplied) alpha.
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t* source = raster.data() + size_t{r} * w;
      for (uint32_t x = 0; x < w; ++x) {
        row[x * 4] = static_cast<uint8_t>(TIFFGetR(source[x]));
        row[x * 4 + 1] = static_cast<uint8_t>(TIFFGetG(source[x]));
        row[x * 4 + 2] = static_cast<uint8_t>(TIFFGetB(source[x]));
        row[x * 4 + 3] = static_cast<uint8_t>(TIFFGetA(source[x]));
      }
      reducer.addRow(y + r, row.data());
    }
  }
  TIFFRGBAImageEnd(&reader);
  return ok;
}

bool reduceTiff(ByteSource& bytes, const TargetSize& target, uint64_t maxPixels,
                ReducedImage& out) {
  TiffSource source{bytes};
  TIFF* tiff = openTiff(source);
  if (!tiff) return false;
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  bool done = false;
  auto [width, height] = pixelsAllowed(w, h, maxPixels) ? target(w, h) : std::pair{0u, 0u};
  if (pixelsAllowed(w, h, maxPixels) && sumsAllowed(width, height, height <= h)) {
    // Both ways of reading give the rows top to bottom.
    AreaReducer reducer(w, h, width, height, true);
    PlainTiff plain;
    done = plainLayout(tiff, plain) ? reducePlainTiff(tiff, plain, w, h, reducer)
                                    : reduceTiffInBands(tiff, w, h, reducer);
    if (done) {
      out.sourceWidth = w;
      out.sourceHeight = h;
      out.image = reducer.finish();
    }
  }
  TIFFClose(tiff);
  return done;
}

}  // namespace

std::optional<ReducedImage> decodeReduced(ByteSource& source, uint32_t width, uint32_t height,
                                          uint64_t maxPixels) {
  return decodeReduced(
      source,
      [width, height](uint32_t, uint32_t) {
        return std::pair{width, height};
      },
      maxPixels);
}

std::optional<ReducedImage> decodeReduced(ByteSource& source, const TargetSize& target,
                                          uint64_t maxPixels) {
  // The first bytes decide; nothing else is read for what is no image.
  uint8_t head[8] = {};
  size_t got = source.readAt(0, head, sizeof head);
  ReducedImage out;
  bool done = false;
  try {
    switch (sniffImageFormat(std::span<const uint8_t>(head, got))) {
      case ImageFormat::png:
        done = reducePng(source, target, maxPixels, out);
        break;
      case ImageFormat::jpeg:
        done = reduceJpeg(source, target, maxPixels, out);
        break;
      case ImageFormat::tiff:
        done = reduceTiff(source, target, maxPixels, out);
        break;
      case ImageFormat::unknown:
        break;
    }
  } catch (const std::bad_alloc&) {
    done = false;
  }
  if (!done) return std::nullopt;
  return out;
}

std::optional<ReducedImage> decodeReduced(std::span<const uint8_t> bytes, uint32_t width,
                                          uint32_t height, uint64_t maxPixels) {
  MemorySource source(bytes);
  return decodeReduced(source, width, height, maxPixels);
}

std::optional<ReducedImage> decodeReducedFile(const std::string& path, uint32_t width,
                                              uint32_t height, uint64_t maxPixels) {
  auto source = openFileSource(path);
  if (!source) return std::nullopt;
  return decodeReduced(*source, width, height, maxPixels);
}

}  // namespace common
