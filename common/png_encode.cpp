#include "common/png_encode.h"

#include <libdeflate.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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
    if (!grey && !fewColours) {
      // Only opacity is left to learn: a plain pass over the alpha bytes.
      uint8_t alpha = 255;
      for (const uint8_t* a = p + 3; a < image.rgba.data() + count * 4; a += 4) alpha &= *a;
      opaque = alpha == 255;
      break;
    }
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

int channelsOf(Layout layout) {
  switch (layout) {
    case Layout::rgba:
      return 4;
    case Layout::rgb:
      return 3;
    case Layout::greyAlpha:
      return 2;
    case Layout::grey:
    case Layout::palette:
      break;
  }
  return 1;
}

size_t rowBytes(uint32_t width, const Plan& plan) {
  return (size_t{width} * channelsOf(plan.layout) * plan.depth + 7) / 8;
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

// IHDR, PLTE, tRNS and the colour tags. A colour tag libpng finds inconsistent
// is dropped, not a failed save.
void setHeader(png_structp png, png_infop info, const Image& image, const Plan& plan,
               const std::vector<png_color>& palette, const std::vector<png_byte>& alphas) {
  png_set_benign_errors(png, 1);
  png_set_IHDR(png, info, image.width, image.height, plan.depth, colourType(plan.layout),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alphas.empty())
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  writeColourTags(png, info, image.colour);
}

// The signature and every chunk before the image data, then, with rows, the
// rows filtered and compressed by libpng as the settings say. Kept apart from
// the planning so that no local of the caller lives across libpng's longjmp.
[[gnu::noinline]] bool writePng(const Image& image, const Plan& plan, const ColourTable& table,
                                const std::vector<png_color>& palette,
                                const std::vector<png_byte>& alphas, const PngSettings& settings,
                                bool rows, std::vector<uint8_t>& row, Sink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, onWrite, onFlush);
  setHeader(png, info, image, plan, palette, alphas);
  if (!settings.adaptiveFilters) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  if (settings.zlibLevel >= 0) png_set_compression_level(png, settings.zlibLevel);
  png_write_info(png, info);
  if (rows) {
    const size_t stride = size_t{image.width} * 4;
    for (uint32_t y = 0; y < image.height; ++y) {
      buildRow(image.rgba.data() + y * stride, image.width, plan, table, row.data());
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

// --- Whole-image encoding: filters chosen per band, libdeflate, own chunks.

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
constexpr int kFilterCount = 5;

// One row through one filter. `above` is all zeros for the first row; the
// left neighbour of the first pixel is zero.
void filterRow(Filter filter, const uint8_t* row, const uint8_t* above, size_t length, size_t bpp,
               uint8_t* out) {
  switch (filter) {
    case kNone:
      std::memcpy(out, row, length);
      return;
    case kSub:
      for (size_t i = 0; i < bpp && i < length; ++i) out[i] = row[i];
      for (size_t i = bpp; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
      return;
    case kUp:
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case kAverage:
      for (size_t i = 0; i < bpp && i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
      for (size_t i = bpp; i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + above[i]) >> 1));
      return;
    case kPaeth:
      for (size_t i = 0; i < bpp && i < length; ++i)
        out[i] = static_cast<uint8_t>(row[i] - above[i]);  // the predictor is b when a = c = 0
      // The neighbours are unfiltered bytes, so there is no dependence from
      // one byte to the next and the loop vectorises.
      for (size_t i = bpp; i < length; ++i) {
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(row[i] - predictor);
      }
      return;
  }
}

// The usual estimate of how well a filtered row compresses: the sum of its
// bytes taken as signed distances from zero.
uint64_t filteredCost(const uint8_t* bytes, size_t length) {
  uint64_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// Rows per band that share one filter, and the rows of a band sampled to
// choose it: two for the sum of absolute differences, and two pairs from
// either half of the band for a trial compression (one run of rows misjudges
// text, whose rows change character every few lines). Bands of 32 rows halve
// the trials' cost against 16 for a few tenths of a per cent in size.
constexpr uint32_t kBandRows = 32;
constexpr uint32_t kSampleRows[] = {0, 16};
constexpr uint32_t kTrialStarts[] = {4, 20};
constexpr uint32_t kTrialRows = 2;

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t length) {
  putBigEndian(out, static_cast<uint32_t>(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  putBigEndian(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// A large scratch buffer in transparent huge pages where the system allows:
// tens of megabytes of fresh ordinary pages cost thousands of page faults.
class Scratch {
 public:
  explicit Scratch(size_t size) {
    constexpr size_t huge = size_t{2} << 20;
    length_ = (std::max<size_t>(size, 1) + huge - 1) / huge * huge;
    void* mapping = mmap(nullptr, length_ + huge, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    auto start = reinterpret_cast<uintptr_t>(mapping);
    uintptr_t aligned = (start + huge - 1) / huge * huge;
    if (aligned > start) munmap(mapping, aligned - start);
    size_t tail = start + length_ + huge - (aligned + length_);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length_), tail);
    data_ = reinterpret_cast<uint8_t*>(aligned);
    madvise(data_, length_, MADV_HUGEPAGE);  // only a hint
  }
  ~Scratch() {
    if (data_) munmap(data_, length_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    if (data_) munmap(data_, length_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

// IDAT data is split into chunks of this size.
constexpr size_t kIdatChunk = size_t{1} << 20;

std::optional<std::vector<uint8_t>> encodeWhole(const Image& image, const Plan& plan,
                                                const ColourTable& table,
                                                const std::vector<png_color>& palette,
                                                const std::vector<png_byte>& alphas,
                                                const PngSettings& settings, size_t maxBytes) {
  const size_t length = rowBytes(image.width, plan);
  const size_t bpp =
      std::max<size_t>(1, static_cast<size_t>(channelsOf(plan.layout)) * plan.depth / 8);
  const size_t stride = size_t{image.width} * 4;
  // Palettes and packed pixels compress best unfiltered.
  const bool filtered =
      settings.adaptiveFilters && plan.layout != Layout::palette && plan.depth == 8;

  // Left uninitialised: every byte is written below.
  const size_t dataSize = (length + 1) * image.height;
  Scratch data(dataSize);
  if (!data) return std::nullopt;
  std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(length, 0), std::vector<uint8_t>(length, 0)};
  std::vector<uint8_t> sampleAbove(length), sampleRow(length), trial(length);
  // The sum of absolute differences favours filters that make small values,
  // which suits photographs; but rendered screens often repeat whole runs of
  // bytes from row to row or along a row (gradients, dithering), which only
  // unfiltered bytes keep for the compressor to find. So the band's winner
  // by that sum is compressed against no filter on a few of its rows, and
  // the smaller one is used.
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> trialCompressor;
  std::vector<uint8_t> trialRows, trialNone, trialBest, trialOut;
  auto trialSize = [&](const std::vector<uint8_t>& bytes) {
    return libdeflate_deflate_compress(trialCompressor.get(), bytes.data(), bytes.size(),
                                       trialOut.data(), trialOut.size());
  };
  auto chooseFilter = [&](uint32_t first) {
    uint64_t cost[kFilterCount] = {};
    for (uint32_t offset : kSampleRows) {
      const uint32_t sample = first + offset;
      if (sample >= image.height) break;
      buildRow(image.rgba.data() + sample * stride, image.width, plan, table, sampleRow.data());
      if (sample > 0)
        buildRow(image.rgba.data() + (sample - 1) * stride, image.width, plan, table,
                 sampleAbove.data());
      else
        std::fill(sampleAbove.begin(), sampleAbove.end(), 0);
      for (int f = 0; f < kFilterCount; ++f) {
        filterRow(static_cast<Filter>(f), sampleRow.data(), sampleAbove.data(), length, bpp,
                  trial.data());
        cost[f] += filteredCost(trial.data(), length);
      }
    }
    auto best = static_cast<Filter>(std::min_element(cost, cost + kFilterCount) - cost);
    if (best == kNone || !trialCompressor) return best;
    // Each pair is compressed after the row above it, unfiltered in both
    // trials, so that neither starts without context.
    trialNone.clear();
    trialBest.clear();
    for (uint32_t offset : kTrialStarts) {
      const uint32_t start = first + offset;
      if (start + kTrialRows > image.height) break;
      trialRows.resize(length * (kTrialRows + 1));
      for (uint32_t i = 0; i <= kTrialRows; ++i)
        buildRow(image.rgba.data() + size_t{start - 1 + i} * stride, image.width, plan, table,
                 trialRows.data() + length * i);
      trialNone.insert(trialNone.end(), trialRows.begin(), trialRows.end());
      const size_t at = trialBest.size();
      trialBest.resize(at + trialRows.size());
      std::memcpy(trialBest.data() + at, trialRows.data(), length);
      for (uint32_t i = 0; i < kTrialRows; ++i)
        filterRow(best, trialRows.data() + length * (i + 1), trialRows.data() + length * i, length,
                  bpp, trialBest.data() + at + length * (i + 1));
    }
    if (trialNone.empty()) return best;
    trialOut.resize(trialNone.size() + trialNone.size() / 8 + 64);
    size_t none = trialSize(trialNone), filtered = trialSize(trialBest);
    if (none == 0) none = SIZE_MAX;
    if (filtered == 0) filtered = SIZE_MAX;
    return none <= filtered ? kNone : best;
  };
  if (filtered) trialCompressor.reset(libdeflate_alloc_compressor(1));

  Filter bandFilter = kNone;
  for (uint32_t y = 0; y < image.height; ++y) {
    if (filtered && y % kBandRows == 0) bandFilter = chooseFilter(y);
    std::vector<uint8_t>& row = rows[y & 1];
    const std::vector<uint8_t>& above = rows[(y & 1) ^ 1];
    buildRow(image.rgba.data() + y * stride, image.width, plan, table, row.data());
    uint8_t* out = data.get() + (length + 1) * y;
    out[0] = bandFilter;
    filterRow(bandFilter, row.data(), above.data(), length, bpp, out + 1);
  }

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(settings.zlibLevel < 0 ? 6 : settings.zlibLevel));
  if (!compressor) return std::nullopt;

  // The signature and every chunk before the image data (IHDR, colour tags,
  // PLTE, tRNS) come from libpng, so both paths carry the same tags.
  Sink headSink{{}, SIZE_MAX};
  std::vector<uint8_t> noRow;
  if (!writePng(image, plan, table, palette, alphas, settings, false, noRow, headSink))
    return std::nullopt;
  std::vector<uint8_t> head = std::move(headSink.bytes);
  constexpr size_t kTail = 12;  // IEND
  if (head.size() + kTail + 12 > maxBytes) return std::nullopt;

  // Compressed straight into a buffer no larger than what the bound leaves
  // (less the chunk framing, one header per IDAT chunk), so an image that
  // cannot fit stops as soon as the buffer is full. libdeflate gives up a
  // few bytes before the end of its buffer, hence the slack; the exact bound
  // is checked on the finished file.
  constexpr size_t kSlack = 64;
  size_t room = libdeflate_zlib_compress_bound(compressor.get(), dataSize);
  const size_t available = maxBytes - head.size() - kTail;
  room = std::min(room, available - available / (kIdatChunk + 12) * 12 - 12 + kSlack);
  Scratch compressed(room);
  if (!compressed) return std::nullopt;
  const size_t size =
      libdeflate_zlib_compress(compressor.get(), data.get(), dataSize, compressed.get(), room);
  if (size == 0) return std::nullopt;
  data.reset();

  std::vector<uint8_t> out = std::move(head);
  out.reserve(out.size() + size + (size / kIdatChunk + 1) * 12 + kTail);
  for (size_t at = 0; at < size; at += kIdatChunk)
    putChunk(out, "IDAT", compressed.get() + at, std::min(kIdatChunk, size - at));
  putChunk(out, "IEND", nullptr, 0);
  if (out.size() > maxBytes) return std::nullopt;
  return out;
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
  if (settings.wholeImage)
    return encodeWhole(image, plan, *table, palette, alphas, settings, maxBytes);
  Sink sink{{}, maxBytes};
  if (!writePng(image, plan, *table, palette, alphas, settings, true, row, sink))
    return std::nullopt;
  return std::move(sink.bytes);
}

std::optional<std::vector<uint8_t>> encodeScreenPng(const Image& image, size_t maxBytes) {
  auto png = encodePng(image, kScreenPng, maxBytes + maxBytes / 8);
  if (png && png->size() > maxBytes) png = encodePng(image, kStrongPng, maxBytes);
  return png;
}

}  // namespace common
