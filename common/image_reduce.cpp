#include "common/image_reduce.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <cstring>

#include "common/jpeg_errors.h"
#include "common/tiff_memory.h"
#include "common/owner_file.h"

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
                         uint32_t height)
    : width_(width),
      height_(height),
      columns_(spans(sourceWidth, width)),
      rows_(spans(sourceHeight, height)),
      sums_(size_t{width} * height * 4),
      rowSums_(size_t{width} * 4) {}

void AreaReducer::addRow(uint32_t y, const uint8_t* rgba) {
  for (uint32_t tx = 0; tx < width_; ++tx) {
    uint64_t s[4] = {};
    for (uint32_t x = columns_[tx].first; x < columns_[tx].second; ++x)
      for (int c = 0; c < 4; ++c) s[c] += rgba[size_t{x} * 4 + c];
    for (int c = 0; c < 4; ++c) rowSums_[tx * 4 + c] = s[c];
  }
  for (uint32_t ty = 0; ty < height_; ++ty) {
    if (y < rows_[ty].first || y >= rows_[ty].second) continue;
    uint64_t* target = &sums_[size_t{ty} * width_ * 4];
    for (size_t i = 0; i < rowSums_.size(); ++i) target[i] += rowSums_[i];
  }
}

Image AreaReducer::finish() const {
  Image out;
  out.width = width_;
  out.height = height_;
  out.rgba.resize(sums_.size());
  for (uint32_t ty = 0; ty < height_; ++ty)
    for (uint32_t tx = 0; tx < width_; ++tx) {
      uint64_t count = uint64_t{columns_[tx].second - columns_[tx].first} *
                       (rows_[ty].second - rows_[ty].first);
      size_t i = (size_t{ty} * width_ + tx) * 4;
      for (int c = 0; c < 4; ++c) out.rgba[i + c] = uint8_t((sums_[i + c] + count / 2) / count);
    }
  return out;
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

// ---- PNG, row by row ----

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

// Outcome of a streaming attempt: done, refused, or "decode it whole".
enum class Stream { done, refused, fallback };

// Holds no objects with destructors: a decoder error longjmps out of it.
Stream streamPng(png_structp png, png_infop info, uint64_t maxPixels, uint32_t width,
                 uint32_t height, std::optional<AreaReducer>& reducer,
                 std::vector<uint8_t>& row, ReducedImage& out) {
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w == 0 || h == 0 || uint64_t{w} * h > maxPixels) return Stream::refused;
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return Stream::fallback;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{w} * 4) return Stream::fallback;
  out.sourceWidth = w;
  out.sourceHeight = h;
  row.resize(size_t{w} * 4);
  reducer.emplace(w, h, width, height);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (size_t i = 0; i < row.size(); i += 4)
      for (int c = 0; c < 3; ++c) row[i + c] = premultiplied(row[i + c], row[i + 3]);
    reducer->addRow(y, row.data());
  }
  return Stream::done;
}

Stream reducePng(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                 uint64_t maxPixels, ReducedImage& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
  if (!png) return Stream::refused;
  png_infop info = png_create_info_struct(png);
  PngMemory memory{bytes};
  std::optional<AreaReducer> reducer;
  std::vector<uint8_t> row;
  Stream result = Stream::refused;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &memory, pngRead);
    result = streamPng(png, info, maxPixels, width, height, reducer, row, out);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (result == Stream::done) out.image = reducer->finish();
  return result;
}

// ---- JPEG, scanline by scanline, scaled by the decoder ----

Stream streamJpeg(jpeg_decompress_struct& info, uint64_t maxPixels, uint32_t width,
                  uint32_t height, std::optional<AreaReducer>& reducer, std::vector<uint8_t>& row,
                  ReducedImage& out) {
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
    return Stream::fallback;
  if (info.image_width == 0 || info.image_height == 0 ||
      uint64_t{info.image_width} * info.image_height > maxPixels)
    return Stream::refused;
  out.sourceWidth = info.image_width;
  out.sourceHeight = info.image_height;
  // The decoder's own downscaling averages blocks; keep at least the target size.
  unsigned denominator = 8;
  while (denominator > 1 && ((info.image_width + denominator - 1) / denominator < width ||
                             (info.image_height + denominator - 1) / denominator < height))
    denominator /= 2;
  info.scale_num = 1;
  info.scale_denom = denominator;
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  row.resize(size_t{info.output_width} * 4);
  reducer.emplace(info.output_width, info.output_height, width, height);
  while (info.output_scanline < info.output_height) {
    JDIMENSION y = info.output_scanline;
    JSAMPROW target = row.data();
    jpeg_read_scanlines(&info, &target, 1);
    reducer->addRow(y, row.data());
  }
  jpeg_finish_decompress(&info);
  return Stream::done;
}

Stream reduceJpeg(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                  uint64_t maxPixels, ReducedImage& out) {
  jpeg_decompress_struct info;
  JpegErrors error;
  useJpegErrors(info, error);
  std::optional<AreaReducer> reducer;
  std::vector<uint8_t> row;
  Stream result = Stream::refused;
  jpeg_create_decompress(&info);
  if (!setjmp(error.jump)) {
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    result = streamJpeg(info, maxPixels, width, height, reducer, row, out);
  }
  jpeg_destroy_decompress(&info);
  if (result == Stream::done) out.image = reducer->finish();
  return result;
}


// ---- TIFF, a band of rows at a time through libtiff's RGBA reader ----

Stream reduceTiff(std::span<const uint8_t> bytes, uint32_t width, uint32_t height,
                  uint64_t maxPixels, ReducedImage& out) {
  TiffMemory memory{bytes};
  TIFF* tiff = openTiffMemory(memory);
  if (!tiff) return Stream::refused;
  Stream result = Stream::refused;
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  char message[1024];
  TIFFRGBAImage reader;
  if (w > 0 && h > 0 && uint64_t{w} * h <= maxPixels && TIFFRGBAImageOK(tiff, message) &&
      TIFFRGBAImageBegin(&reader, tiff, 1, message)) {
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // Bands of about 1 MiB keep memory small whatever the image's size.
    uint32_t band = std::max<uint32_t>(1, std::min<uint64_t>(h, (1u << 20) / (uint64_t{w} * 4)));
    std::vector<uint32_t> raster(size_t{w} * band);
    std::vector<uint8_t> row(size_t{w} * 4);
    AreaReducer reducer(w, h, width, height);
    result = Stream::done;
    for (uint32_t y = 0; y < h && result == Stream::done; y += band) {
      uint32_t rows = std::min(band, h - y);
      reader.row_offset = static_cast<int>(y);
      reader.col_offset = 0;
      if (!TIFFRGBAImageGet(&reader, raster.data(), w, rows)) {
        result = Stream::refused;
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
    if (result == Stream::done) {
      out.sourceWidth = w;
      out.sourceHeight = h;
      out.image = reducer.finish();
    }
  }
  TIFFClose(tiff);
  return result;
}

}  // namespace

std::optional<ReducedImage> decodeReduced(std::span<const uint8_t> bytes, uint32_t width,
                                          uint32_t height, uint64_t maxPixels) {
  ReducedImage out;
  Stream streamed = Stream::fallback;
  try {
    switch (sniffImageFormat(bytes)) {
      case ImageFormat::png:
        streamed = reducePng(bytes, width, height, maxPixels, out);
        break;
      case ImageFormat::jpeg:
        streamed = reduceJpeg(bytes, width, height, maxPixels, out);
        break;
      case ImageFormat::tiff:
        streamed = reduceTiff(bytes, width, height, maxPixels, out);
        break;
      case ImageFormat::unknown:
        return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (streamed == Stream::done) return out;
  if (streamed == Stream::refused) return std::nullopt;
  auto whole = decodeImage(bytes, maxPixels);
  if (!whole) return std::nullopt;
  out.sourceWidth = whole->width;
  out.sourceHeight = whole->height;
  out.image = scaleImage(*whole, width, height);
  return out;
}

std::optional<ReducedImage> decodeReducedFile(const std::string& path, uint32_t width,
                                              uint32_t height, uint64_t maxPixels) {
  std::string data;
  if (!readWholeFile(path, data, size_t{1} << 31)) return std::nullopt;
  return decodeReduced(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                       width, height, maxPixels);
}

}  // namespace common
