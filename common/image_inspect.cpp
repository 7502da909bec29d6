/*
 * Gathers image count, size and metadata flags from PNG or TIFF bytes held in memory. inspectImage
 * picks a path by the sniffed format. The PNG path walks the chunks itself and looks into EXIF
 * blocks and text keywords; the TIFF path asks libtiff for tags and searches Photoshop resources
 * only when no direct IPTC tag is found. Both share the big-endian reader, and neither returns
 * partial facts once a structural check has failed.
 */
#include "common/image_inspect.h"

#include <tiffio.h>

#include <cstring>
#include <string_view>

#include "common/image.h"
#include "common/tiff_memory.h"

namespace common {
namespace {

uint32_t be32(const uint8_t* p) {
  // Widening each byte first keeps the shift by 24 out of signed int. Bytes 00 00 01 02 give 258.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The byte order of a TIFF-structured block (also an EXIF block), and the
// readers that follow it.
struct Endian {
  bool little = false;
  uint16_t u16(const uint8_t* p) const {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8)
                  : static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  uint32_t u32(const uint8_t* p) const {
    return little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                        uint32_t{p[3]} << 24
                  : be32(p);
  }
};

// Whether the first directory of an EXIF block points at a GPS directory.
bool exifHasGps(std::span<const uint8_t> block) {
  if (block.size() < 8) return false;
  Endian e;
  if (block[0] == 'I' && block[1] == 'I') {
    e.little = true;
  } else if (!(block[0] == 'M' && block[1] == 'M')) {
    return false;
  }
  if (e.u16(&block[2]) != 42) return false;
  // Held in 64 bits so that an offset near 4 GiB cannot wrap in the bounds checks below.
  uint64_t ifd = e.u32(&block[4]);
  if (ifd + 2 > block.size()) return false;
  uint64_t entries = e.u16(&block[ifd]);
  for (uint64_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes long and follow a two-byte count: with ifd = 8 they start at 10, 22,
    // 34. A directory cut short counts as having no GPS unless the tag came before the cut.
    uint64_t at = ifd + 2 + i * 12;
    if (at + 12 > block.size()) return false;
    if (e.u16(&block[at]) == 0x8825) return true;
  }
  return false;
}

bool validHeader(uint8_t colourType, uint8_t depth) {
  // Palette images (3) stop at 8 bits, and types 2, 4 and 6 need whole bytes per sample, so type 2
  // with depth 4 is refused.
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Walks the chunk list; pixel data is never inflated. Chunk checksums are not
// verified: a decoder that cares refuses the image later anyway.
std::optional<ImageFacts> inspectPng(std::span<const uint8_t> b) {
  ImageFacts facts;
  facts.imageCount = 1;
  size_t at = 8;
  bool first = true, sawData = false, sawAnimation = false;
  for (;;) {
    // A chunk takes 12 bytes besides its data: length, type and checksum. The length check below
    // keeps at from passing the end, so this subtraction does not wrap on later rounds.
    if (b.size() - at < 12) return std::nullopt;  // no room for another chunk
    uint32_t length = be32(&b[at]);
    const uint8_t* type = &b[at + 4];
    if (length > 0x7FFFFFFFu || length > b.size() - at - 12) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
      if (!isLetter(type[i])) return std::nullopt;
    }
    std::span<const uint8_t> data = b.subspan(at + 8, length);
    std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (first) {
      // The exact length of 13 is what allows data[0] to data[12] to be read below without further
      // checks.
      if (name != "IHDR" || length != 13) return std::nullopt;
      facts.width = be32(&data[0]);
      facts.height = be32(&data[4]);
      if (facts.width == 0 || facts.height == 0 || facts.width > 0x7FFFFFFFu ||
          facts.height > 0x7FFFFFFFu || !validHeader(data[9], data[8]) || data[10] != 0 ||
          data[11] != 0 || data[12] > 1)
        return std::nullopt;
      first = false;
    } else if (name == "IHDR") {
      return std::nullopt;
    } else if (name == "IDAT") {
      sawData = true;
    } else if (name == "IEND") {
      if (!sawData) return std::nullopt;
      // The only successful way out: a file that ends without IEND fails the room check instead.
      // Bytes after IEND are not looked at.
      return facts;
    } else if (name == "acTL" && !sawData && !sawAnimation && length == 8) {
      // An animated PNG holds as many images as it has frames.
      facts.imageCount = be32(&data[0]);
      // The first accepted count stands; a later acTL is passed over like an unknown chunk.
      sawAnimation = true;
    } else if (name == "eXIf") {
      facts.exif = true;
      if (exifHasGps(data)) facts.gps = true;
    } else if (name == "tEXt" || name == "zTXt" || name == "iTXt") {
      // The keyword runs up to the first zero byte.
      size_t end = 0;
      while (end < data.size() && end < 80 && data[end] != 0) ++end;
      std::string_view keyword(reinterpret_cast<const char*>(data.data()), end);
      if (keyword == "Raw profile type exif" || keyword == "Raw profile type APP1") {
        facts.exif = true;
      } else if (keyword == "Raw profile type iptc") {
        facts.iptc = true;
      }
    }
    // An IHDR at 8 with 13 data bytes puts the next chunk at 33.
    at += 12 + size_t{length};
  }
}

// Photoshop image resources ("8BIM" blocks); resource 0x0404 is an IPTC record.
bool photoshopHasIptc(const uint8_t* p, uint32_t size) {
  uint64_t at = 0;
  while (at + 12 <= size) {
    if (std::memcmp(p + at, "8BIM", 4) != 0) return false;
    uint16_t id = static_cast<uint16_t>(p[at + 4] << 8 | p[at + 5]);
    uint64_t nameLength = p[at + 6];
    // A name of 3 bytes takes 4 with its length byte; a name of 4 takes 6.
    uint64_t nameField = (nameLength + 2) & ~uint64_t{1};  // length byte + name, padded even
    uint64_t sizeAt = at + 6 + nameField;
    if (sizeAt + 4 > size) return false;
    uint64_t dataSize = be32(p + sizeAt);
    if (id == 0x0404 && dataSize > 0) return true;
    // Data is padded to even as well, so 5 bytes advance by 6. The 64-bit sum cannot wrap; a size
    // beyond the block just ends the loop.
    at = sizeAt + 4 + ((dataSize + 1) & ~uint64_t{1});
  }
  return false;
}

std::optional<ImageFacts> inspectTiff(std::span<const uint8_t> bytes) {
  TiffMemory memory{bytes};
  TIFF* tiff = openTiffMemory(memory);
  if (!tiff) return std::nullopt;
  ImageFacts facts;
  facts.imageCount = TIFFNumberOfDirectories(tiff);
  // Counting walks the directory chain; the facts below are the first image's.
  if (!TIFFSetDirectory(tiff, 0)) {
    TIFFClose(tiff);
    return std::nullopt;
  }
  // libtiff writes 32-bit values through these pointers, so the 64-bit fields cannot be passed
  // directly. A missing tag leaves the size at 0.
  uint32_t width = 0, height = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width)) facts.width = width;
  if (TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) facts.height = height;
  uint64_t offset = 0;
  facts.exif = TIFFGetField(tiff, TIFFTAG_EXIFIFD, &offset) == 1;
  facts.gps = TIFFGetField(tiff, TIFFTAG_GPSIFD, &offset) == 1;
  uint32_t count = 0;
  void* data = nullptr;
  facts.iptc = TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &count, &data) == 1 && count > 0;
  if (!facts.iptc && TIFFGetField(tiff, TIFFTAG_PHOTOSHOP, &count, &data) == 1 && data)
    facts.iptc = photoshopHasIptc(static_cast<const uint8_t*>(data), count);
  // The tag data belongs to the TIFF handle, so the Photoshop search has to finish before this
  // call.
  TIFFClose(tiff);
  return facts;
}

}  // namespace

std::optional<ImageFacts> inspectImage(std::span<const uint8_t> bytes) {
  switch (sniffImageFormat(bytes)) {
    case ImageFormat::png:
      return inspectPng(bytes);
    case ImageFormat::tiff:
      return inspectTiff(bytes);
    default:
      return std::nullopt;
  }
}

}  // namespace common
