/*
 * Encodes small test images with libpng, libjpeg and libtiff and returns the file bytes. Most
 * pixels come from callbacks asked for one position at a time, while pngOfFormat takes a ready
 * sample buffer and also does the encoding for pngBytes. The TIFF functions write to a temporary
 * file, read it back and delete it, since TIFFOpen works on a path. Layout tags are set before any
 * pixels are written, because libtiff derives its row and tile sizes from them.
 */
#include "tests/support/image_fixtures.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height, const Pixels& pixels) {
  std::vector<uint8_t> raw(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      Rgba p = pixels(x, y);
      // Rgba is four bytes in r, g, b, a order, which is the layout PNG_FORMAT_RGBA expects.
      std::memcpy(&raw[(size_t{y} * width + x) * 4], &p, 4);
    }
  return pngOfFormat(width, height, PNG_FORMAT_RGBA, raw);
}

// samples must hold the rows top to bottom without padding: the row stride of 0 passed below tells
// libpng to work it out from the width and format.
std::vector<uint8_t> pngOfFormat(uint32_t width, uint32_t height, uint32_t format,
                                 const std::vector<uint8_t>& samples) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  // With no output memory, this call just reports the size needed; the second one writes. The
  // final resize trims the buffer to what was really written.
  png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::vector<uint8_t> jpegBytes(uint32_t width, uint32_t height, const Pixels& pixels, int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t{width} * 3);
  // jpeg_write_scanlines advances next_scanline, which therefore serves as both loop counter and
  // y.
  while (info.next_scanline < height) {
    for (uint32_t x = 0; x < width; ++x) {
      Rgba p = pixels(x, info.next_scanline);
      row[x * 3] = p.r, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.b;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

std::vector<uint8_t> tiffBytes(uint32_t width, uint32_t height, const std::vector<Pixels>& pages) {
  char path[] = "/tmp/fixture-XXXXXX";
  // mkstemp fills in the name and creates the file. The descriptor is not needed, as libtiff opens
  // the file by name.
  int fd = mkstemp(path);
  close(fd);
  TIFF* tiff = TIFFOpen(path, "w");
  for (auto& pixels : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Marks the fourth sample as alpha that has not been multiplied into the colours.
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row(size_t{width} * 4);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        Rgba p = pixels(x, y);
        std::memcpy(&row[x * 4], &p, 4);
      }
      TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Finishes this page and starts an empty directory, which is why the tags are set again for
    // each page.
    TIFFWriteDirectory(tiff);
  }
  // Closing flushes libtiff's data, so it has to come before the file is read back.
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  return out;
}

// The samples are stored just as the callback gives them. Orientation and photometric are merely
// recorded as tags; nothing is rotated or converted here.
std::vector<uint8_t> tiffOfLayout(const TiffLayout& l,
                                  const std::function<uint16_t(uint32_t, uint32_t, int)>& sample) {
  char path[] = "/tmp/fixture-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  TIFF* tiff = TIFFOpen(path, "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, l.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, l.orientation);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, l.compression);
  if (l.extraSample >= 0) {
    uint16_t extra = uint16_t(l.extraSample);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (!l.colourMap.empty()) {
    // libtiff reads 2^bits entries from each of the three pointers, so the map needs 3 * 2^bits
    // values: with 4 bits, 48 values and n = 16.
    size_t n = l.colourMap.size() / 3;
    TIFFSetField(tiff, TIFFTAG_COLORMAP, l.colourMap.data(), l.colourMap.data() + n,
                 l.colourMap.data() + 2 * n);
  }
  // Three samples give 3 planes of 1 sample per pixel when planar, otherwise 1 plane of 3.
  const int planes = l.planar ? l.samples : 1, perPixel = l.planar ? 1 : l.samples;
  // Packs samples of one plane for pixels [x0, x0 + count) of row y.
  auto pack = [&](uint32_t y, uint32_t x0, uint32_t count, int plane, uint8_t* out, size_t size) {
    // Samples below 8 bits are ORed in, so the bytes must start at zero; this also clears the
    // padding.
    std::memset(out, 0, size);
    for (uint32_t i = 0; i < count; ++i)
      for (int s = 0; s < perPixel; ++s) {
        uint16_t v = sample(x0 + i, y, l.planar ? plane : s);
        size_t index = size_t{i} * perPixel + s;
        if (l.bits == 16) {
          // 16-bit samples go to libtiff in the host's byte order.
          std::memcpy(out + index * 2, &v, 2);
        } else if (l.bits == 8) {
          out[index] = uint8_t(v);
        } else {
          // Small samples fill a byte from its top bit. With 4 bits, index 2 starts at bit 8 and
          // is shifted left by 4, and index 3 at bit 12 is shifted by 0, so they share byte 1. A
          // value wider than bits would spill into its neighbour.
          size_t bit = index * l.bits;
          out[bit / 8] |= uint8_t(v << (8 - l.bits - bit % 8));
        }
      }
  };
  if (l.tile > 0) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, l.tile);
    std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff))), row(size_t(TIFFTileRowSize(tiff)));
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < l.height; ty += l.tile)
        for (uint32_t tx = 0; tx < l.width; tx += l.tile) {
          // Edge tiles are stored at full size. For width 20 and tile 16, the second tile gets
          // min(16, 4) = 4 columns of pixels and zeros after them. Clearing also removes rows left
          // over from the previous tile.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t r = 0; r < l.tile && ty + r < l.height; ++r) {
            pack(ty + r, tx, std::min(l.tile, l.width - tx), plane, row.data(), row.size());
            std::memcpy(tile.data() + r * row.size(), row.data(), row.size());
          }
          TIFFWriteTile(tiff, tile.data(), tx, ty, 0, uint16_t(plane));
        }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip ? l.rowsPerStrip : l.height);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    // Planes are written one after another, each from its first row to its last, so strips are
    // filled in order.
    for (int plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < l.height; ++y) {
        pack(y, 0, l.width, plane, row.data(), row.size());
        TIFFWriteScanline(tiff, row.data(), y, uint16_t(plane));
      }
  }
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  return out;
}

// Replaces any existing file. If the open fails, the stream is already in a failed state, write
// does nothing and the result is false.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace testsupport
