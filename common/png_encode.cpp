#include "common/png_encode.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace common {
namespace {

uint32_t pixelAt(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A set of at most 256 RGBA values that can also hand out palette indexes;
// open addressing over a table twice that size keeps lookups short.
class ColourTable {
 public:
  static constexpr size_t kLimit = 256;
  // False once the image has more colours than a palette holds.
  bool insert(uint32_t colour) {
    size_t slot = find(colour);
    if (used_[slot]) return true;
    if (colours_.size() == kLimit) return false;
    used_[slot] = true;
    keys_[slot] = colour;
    indexes_[slot] = static_cast<uint8_t>(colours_.size());
    colours_.push_back(colour);
    return true;
  }
  uint8_t index(uint32_t colour) const { return indexes_[find(colour)]; }
  const std::vector<uint32_t>& colours() const { return colours_; }
  // Renumbers so that the given order becomes the palette order.
  void reorder(const std::vector<uint32_t>& order) {
    colours_ = order;
    for (size_t i = 0; i < order.size(); ++i) indexes_[find(order[i])] = static_cast<uint8_t>(i);
  }

 private:
  static constexpr size_t kSlots = 1024;
  size_t find(uint32_t colour) const {
    size_t slot = (colour * 2654435761u) >> 22;  // top 10 bits of a multiplicative hash
    while (used_[slot] && keys_[slot] != colour) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }
  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> indexes_{};
  std::array<bool, kSlots> used_{};
  std::vector<uint32_t> colours_;
};

enum class Layout { grey, greyAlpha, palette, rgb, rgba };

struct Plan {
  Layout layout = Layout::rgba;
  int depth = 8;
};

// The lowest bit depth at which every grey level that occurs is exact.
int greyDepth(const std::bitset<256>& levels) {
  for (int depth : {1, 2, 4}) {
    unsigned step = 255 / ((1u << depth) - 1);
    bool fits = true;
    for (unsigned v = 0; v < 256 && fits; ++v) {
      if (levels[v] && v % step != 0) fits = false;
    }
    if (fits) return depth;
  }
  return 8;
}

int paletteDepth(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

Plan choosePlan(const Image& image, ColourTable& table) {
  bool opaque = true, grey = true, fewColours = true;
  std::bitset<256> levels;
  const uint8_t* p = image.rgba.data();
  const size_t count = size_t{image.width} * image.height;
  uint32_t previous = ~pixelAt(p);
  for (size_t i = 0; i < count; ++i, p += 4) {
    uint32_t colour = pixelAt(p);
    if (colour == previous) continue;  // runs of one colour teach nothing new
    previous = colour;
    if (p[3] != 255) opaque = false;
    if (grey) {
      if (p[0] == p[1] && p[1] == p[2]) {
        levels.set(p[0]);
      } else {
        grey = false;
      }
    }
    if (fewColours) fewColours = table.insert(colour);
    if (!opaque && !grey && !fewColours) break;  // plain RGBA; nothing left to learn
  }
  if (grey && opaque) {
    int depth = greyDepth(levels);
    if (!fewColours || depth <= paletteDepth(table.colours().size())) return {Layout::grey, depth};
  }
  if (fewColours) {
    // Translucent entries first, so the transparency table stays short.
    auto order = table.colours();
    std::stable_partition(order.begin(), order.end(), [](uint32_t c) { return (c >> 24) != 255; });
    table.reorder(order);
    return {Layout::palette, paletteDepth(order.size())};
  }
  if (grey) return {Layout::greyAlpha, 8};
  if (opaque) return {Layout::rgb, 8};
  return {Layout::rgba, 8};
}

// Fills one output row in the plan's layout, packing depths below 8 from the
// most significant bit down.
void buildRow(const uint8_t* in, uint32_t width, const Plan& plan, const ColourTable& table,
              uint8_t* out) {
  switch (plan.layout) {
    case Layout::rgba:
      std::memcpy(out, in, size_t{width} * 4);
      return;
    case Layout::rgb:
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
      }
      return;
    case Layout::greyAlpha:
      for (uint32_t x = 0; x < width; ++x, in += 4, out += 2) {
        out[0] = in[0], out[1] = in[3];
      }
      return;
    case Layout::grey:
    case Layout::palette:
      break;
  }
  const int depth = plan.depth;
  const unsigned shiftGrey = 8 - depth;
  uint32_t previous = ~pixelAt(in);
  uint8_t value = 0, acc = 0;
  int filled = 0;
  for (uint32_t x = 0; x < width; ++x, in += 4) {
    if (plan.layout == Layout::grey) {
      value = static_cast<uint8_t>(in[0] >> shiftGrey);
    } else {
      uint32_t colour = pixelAt(in);
      if (colour != previous) value = table.index(colour), previous = colour;
    }
    if (depth == 8) {
      *out++ = value;
      continue;
    }
    acc = static_cast<uint8_t>(acc | value << (8 - depth - filled));
    filled += depth;
    if (filled == 8) *out++ = acc, acc = 0, filled = 0;
  }
  if (filled > 0) *out = acc;
}

struct Sink {
  std::vector<uint8_t> bytes;
  size_t maxBytes;
};

void onWrite(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (length > sink->maxBytes - sink->bytes.size()) png_error(png, "too large");
  sink->bytes.insert(sink->bytes.end(), data, data + length);
}
void onFlush(png_structp) {}
[[noreturn]] void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

int colourType(Layout layout) {
  switch (layout) {
    case Layout::grey:
      return PNG_COLOR_TYPE_GRAY;
    case Layout::greyAlpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case Layout::palette:
      return PNG_COLOR_TYPE_PALETTE;
    case Layout::rgb:
      return PNG_COLOR_TYPE_RGB;
    case Layout::rgba:
      break;
  }
  return PNG_COLOR_TYPE_RGBA;
}

size_t rowBytes(uint32_t width, const Plan& plan) {
  int channels = plan.layout == Layout::rgba        ? 4
                 : plan.layout == Layout::rgb       ? 3
                 : plan.layout == Layout::greyAlpha ? 2
                                                    : 1;
  return (size_t{width} * channels * plan.depth + 7) / 8;
}

void writeColourTags(png_structp png, png_infop info, const ColourTags& tags) {
  if (tags.gamma) png_set_gAMA_fixed(png, info, *tags.gamma);
  if (const auto& c = tags.chromaticities)
    png_set_cHRM_fixed(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6],
                       (*c)[7]);
  if (tags.srgbIntent) png_set_sRGB(png, info, *tags.srgbIntent);
  if (!tags.iccProfile.empty())
    png_set_iCCP(png, info, tags.iccName.empty() ? "ICC profile" : tags.iccName.c_str(),
                 PNG_COMPRESSION_TYPE_BASE, tags.iccProfile.data(),
                 static_cast<png_uint_32>(tags.iccProfile.size()));
}

// Kept apart from the planning so that no local of the caller lives across
// libpng's longjmp.
[[gnu::noinline]] bool writePng(const Image& image, const Plan& plan, const ColourTable& table,
                                const std::vector<png_color>& palette,
                                const std::vector<png_byte>& alphas, const PngSettings& settings,
                                std::vector<uint8_t>& row, Sink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, onWrite, onFlush);
  // A colour tag libpng finds inconsistent is dropped, not a failed save.
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, image.width, image.height, plan.depth, colourType(plan.layout),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alphas.empty())
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  writeColourTags(png, info, image.colour);
  if (!settings.adaptiveFilters) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (settings.zlibLevel >= 0) png_set_compression_level(png, settings.zlibLevel);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    buildRow(image.rgba.data() + y * stride, image.width, plan, table, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encodePng(const Image& image, const PngSettings& settings,
                                              size_t maxBytes) {
  if (image.width == 0 || image.height == 0 || image.premultiplied ||
      image.width > PNG_USER_WIDTH_MAX || image.height > PNG_USER_HEIGHT_MAX ||
      image.rgba.size() != size_t{image.width} * image.height * 4)
    return std::nullopt;
  auto table = std::make_unique<ColourTable>();
  Plan plan = settings.reduceColour ? choosePlan(image, *table) : Plan{};
  std::vector<uint8_t> row(rowBytes(image.width, plan));
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  if (plan.layout == Layout::palette) {
    for (uint32_t c : table->colours()) {
      palette.push_back({static_cast<png_byte>(c), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c >> 16)});
      if ((c >> 24) != 255) alphas.push_back(static_cast<png_byte>(c >> 24));
    }
  }
  Sink sink{{}, maxBytes};
  if (!writePng(image, plan, *table, palette, alphas, settings, row, sink)) return std::nullopt;
  return std::move(sink.bytes);
}

}  // namespace common
