/*
 * Writes image files that are cheap to make and costly to decode, through libtiff, libpng and
 * libjpeg directly. The TIFF and PNG writers build one row and repeat it for the full height, and
 * the JPEG writers share one encoder that targets either a file or memory. The bar pattern comes
 * from a single helper, so a given bar width looks the same in each format. Failures to open or
 * write come back as false.
 */
#include "tests/support/image_bombs.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace testsupport {

namespace {

// Even-numbered bars are black and odd ones white: with bar 8, columns 0 to 7 are black and 8 to
// 15 white. Testing bar first avoids a division by zero.
bool white(uint32_t x, uint32_t bar) { return bar > 0 && (x / bar) % 2 == 1; }

}  // namespace

bool writeSingleStripTiff(const std::string& path, uint32_t width, uint32_t height, uint32_t bar) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tiff, TIFFTAG_ZIPQUALITY, 9);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  // The rows are identical, so this buffer grows with the width alone and deflate shrinks the
  // repeats to very little.
  std::vector<uint8_t> row(size_t{width} * 3, 0);
  for (uint32_t x = 0; x < width; ++x)
    if (white(x, bar)) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 255;
  bool ok = true;
  // ok is also the loop condition, so the first scanline that fails ends the writing; the file is
  // still closed below.
  for (uint32_t y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
  TIFFClose(tiff);
  return ok;
}

namespace {

// Releases what was acquired on each way out of writeInterlacedPng; null members are skipped, so
// it also covers a failed fopen.
struct PngFile {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_write_struct(&png, &info);
    if (file) fclose(file);
  }
};

}  // namespace

bool writeInterlacedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t bar) {
  PngFile f;
  f.file = fopen(path.c_str(), "wb");
  if (!f.file) return false;
  f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  f.info = png_create_info_struct(f.png);
  // No error handlers were given, so libpng reports an error by jumping back here, where setjmp
  // then returns nonzero.
  if (setjmp(png_jmpbuf(f.png))) return false;
  png_init_io(f.png, f.file);
  png_set_compression_level(f.png, 9);
  png_set_IHDR(f.png, f.info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(f.png, f.info);
  // One bit per pixel, rounded up to whole bytes: a width of 9 takes 2.
  std::vector<uint8_t> row((width + 7) / 8, 0);
  // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in row[1].
  for (uint32_t x = 0; x < width; ++x)
    if (white(x, bar)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  // Adam7 gives 7 passes. libpng picks the pixels of each pass itself, so full rows are passed in
  // every time.
  int passes = png_set_interlace_handling(f.png);
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < height; ++y) png_write_row(f.png, row.data());
  png_write_end(f.png, nullptr);
  return true;
}

namespace {

// With a file, the bytes go there and the result is empty; the caller still has to close it.
// Without one, the encoded bytes are returned.
std::vector<uint8_t> progressiveJpeg(uint32_t width, uint32_t height, bool full, FILE* file,
                                     uint32_t bar = 0, bool scanPerCoefficient = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (file) {
    jpeg_stdio_dest(&info, file);
  } else {
    jpeg_mem_dest(&info, &buffer, &size);
  }
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  // Equal factors turn chroma subsampling off. This has to follow jpeg_set_defaults, which sets
  // 2x2 for the first component.
  if (full)
    for (int c = 0; c < 3; ++c)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  jpeg_simple_progression(&info);
  // info keeps a bare pointer into this vector, so it is declared outside the branch to live until
  // compression ends.
  std::vector<jpeg_scan_info> scans;
  if (scanPerCoefficient) {
    // One DC scan for the three components together, then 63 AC scans for each: 1 + 3 * 63 = 190.
    // A progressive AC scan may hold just one component.
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c)
      for (int k = 1; k < 64; ++k) scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 0});
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{width} * 3, 0);
  for (uint32_t x = 0; x < width; ++x)
    if (white(x, bar)) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 255;
  while (info.next_scanline < height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // libjpeg leaves its malloc'd buffer to the caller, hence the copy and the free. When writing to
  // a file, buffer is still null and size 0.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

}  // namespace

bool writeProgressiveJpeg(const std::string& path, uint32_t width, uint32_t height, bool full,
                          uint32_t bar) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  progressiveJpeg(width, height, full, file, bar);
  // Closing flushes the last buffered bytes, so a late write error shows up here.
  return fclose(file) == 0;
}

bool writeManyScanJpeg(const std::string& path, uint32_t width, uint32_t height) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  progressiveJpeg(width, height, true, file, 16, true);
  return fclose(file) == 0;
}

bool writeClaimingProgressiveJpeg(const std::string& path, uint32_t width, uint32_t height) {
  auto bytes = progressiveJpeg(64, 64, true, nullptr, 8);
  // Looks for the progressive frame marker FF C2. Two length bytes and one precision byte follow
  // it, which puts the height at offset 5 and the width at 7, high byte first: 4000 becomes 0F A0.
  // Both must fit in 16 bits.
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] != 0xFF || bytes[i + 1] != 0xC2) continue;
    bytes[i + 5] = uint8_t(height >> 8), bytes[i + 6] = uint8_t(height);
    bytes[i + 7] = uint8_t(width >> 8), bytes[i + 8] = uint8_t(width);
    return writeBytes(path, bytes);
  }
  return false;
}

bool writeSparseAfterPng(const std::string& path, uint64_t size, bool png) {
  auto bytes = pngBytes(16, 16, [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 16), uint8_t(y * 16), 0, 255};
  });
  if (!png) bytes.clear();
  if (!writeBytes(path, bytes)) return false;
  // Growing a file with truncate adds zero bytes without storing them; a size below the PNG's
  // length would cut the PNG short.
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace testsupport
