#include "frame-squeeze/entropy_count.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#define FS_HAVE_AVX2_COUNT 1
#define FS_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt")))
#endif

namespace framesqueeze {
namespace {

// Zigzag position of each natural-order index, and the reverse.
constexpr std::array<uint8_t, 64> naturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

uint32_t bitLength(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// The largest size the bound tells apart (a byte's).
constexpr int boundSizes = 8;

int32_t quantizedDc(const int16_t* block, const Divisors& d) {
  const int32_t t = block[0];
  const uint32_t magnitude = static_cast<uint32_t>(t < 0 ? -t : t);
  const auto q =
      static_cast<int32_t>(((magnitude + d.correction[0]) * d.reciprocal[0]) >> d.shift[0]);
  return t < 0 ? -q : q;
}

// Bits of the AC coefficients of a block given as magnitudes in zigzag
// order through `magnitude(k)` and a mask of the nonzero ones.
template <typename Magnitude>
inline uint32_t acBits(uint64_t nonzero, const uint16_t* cost, Magnitude magnitude) {
  uint32_t bits = 0;
  int last = 0;
  nonzero &= ~uint64_t{1};
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    const int run = k - last - 1;
    last = k;
    // Each 16 zeros skipped cost a code of their own (symbol 0xF0).
    bits += static_cast<uint32_t>(run >> 4) * cost[0xF0];
    bits += cost[((run & 15) << 4) | bitLength(magnitude(k))];
  }
  if (last != 63) bits += cost[0x00];  // end of block
  return bits;
}

#ifdef FS_HAVE_AVX2_COUNT

// Byte shuffles that put 64 natural-order bytes into zigzag order: output
// half h (zigzag 32h..32h+31) is the union over source chunks c (natural
// 16c..16c+15, broadcast to both lanes) of shuffle(chunk, control[h][c]).
struct ZigzagShuffles {
  alignas(32) uint8_t control[2][4][32];
  ZigzagShuffles() {
    for (int h = 0; h < 2; ++h)
      for (int c = 0; c < 4; ++c)
        for (int p = 0; p < 32; ++p) {
          const int natural = naturalOrder[32 * h + p];
          control[h][c][p] = natural / 16 == c ? static_cast<uint8_t>(natural % 16) : 0x80;
        }
  }
};
const ZigzagShuffles zigzagShuffles;

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                           __builtin_cpu_supports("lzcnt");
  return have;
}

FS_AVX2 inline __m256i load(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}

// Bit lengths of 32 bytes, from a nibble table.
FS_AVX2 inline __m256i byteBitLengths(__m256i b) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i nibbleBits = _mm256_setr_epi8(0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1,
                                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4);
  const __m256i highNibbleBits = _mm256_setr_epi8(0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 0,
                                                  5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8);
  return _mm256_max_epu8(
      _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(b, lowNibble)),
      _mm256_shuffle_epi8(highNibbleBits, _mm256_and_si256(_mm256_srli_epi16(b, 4), lowNibble)));
}

// Bit lengths of 16 magnitudes (below 2^15) as 16-bit lanes, from a
// nibble table: the low byte's length, or 8 more than the high byte's.
FS_AVX2 inline __m256i bitLengths(__m256i m) {
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i nibbleBits = _mm256_setr_epi8(0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1,
                                              2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4);
  const __m256i highNibbleBits = _mm256_setr_epi8(0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 0,
                                                  5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8);
  const __m256i plusEight =
      _mm256_setr_epi8(0, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16, 16, 16, 16, 0, 9, 10, 11,
                       12, 13, 14, 15, 16, 16, 16, 16, 16, 16, 16, 16);
  const __m256i low = _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(m, lowNibble));
  const __m256i high =
      _mm256_shuffle_epi8(highNibbleBits, _mm256_and_si256(_mm256_srli_epi16(m, 4), lowNibble));
  const __m256i byteBits = _mm256_max_epu8(low, high);
  return _mm256_max_epu16(_mm256_and_si256(byteBits, _mm256_set1_epi16(0x00FF)),
                          _mm256_srli_epi16(_mm256_shuffle_epi8(plusEight, byteBits), 8));
}

// The block's quantised magnitudes (the encoder's reciprocal arithmetic), in
// natural order; answers the signed quantised DC.
FS_AVX2 [[gnu::always_inline]] inline int32_t quantiseBlock(const int16_t* block,
                                                            const SizeCount::Costs& costs,
                                                            __m256i magnitudes[4]) {
  for (int i = 0; i < 4; ++i) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 16 * i));
    __m256i m = _mm256_add_epi16(_mm256_abs_epi16(x), load(costs.correction16 + 16 * i));
    m = _mm256_mulhi_epu16(m, load(costs.reciprocal16 + 16 * i));
    magnitudes[i] = _mm256_mulhi_epu16(m, load(costs.scale16 + 16 * i));
  }
  const int32_t dcMagnitude = _mm256_extract_epi16(magnitudes[0], 0);
  return block[0] < 0 ? -dcMagnitude : dcMagnitude;
}

// The whole block in vectors: quantised magnitudes, their sizes in zigzag
// order, and the codes of the coefficients that follow a short run of zeros
// by table; only those after longer runs are looked up one by one.
FS_AVX2 uint32_t blockBitsAvx2(const int16_t* block, const SizeCount::Costs& costs, int32_t& dc) {
  __m256i magnitudes[4];
  dc = quantiseBlock(block, costs, magnitudes);
  // Natural-order sizes as bytes, then zigzag order. Magnitudes below 256
  // (nearly all) take their sizes as bytes; others as 16-bit lanes.
  const __m256i byteMax = _mm256_set1_epi16(255);
  const __m256i large =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi16(magnitudes[0], byteMax),
                                      _mm256_cmpgt_epi16(magnitudes[1], byteMax)),
                      _mm256_or_si256(_mm256_cmpgt_epi16(magnitudes[2], byteMax),
                                      _mm256_cmpgt_epi16(magnitudes[3], byteMax)));
  __m256i natural0, natural1;
  if (_mm256_testz_si256(large, large)) {
    natural0 = byteBitLengths(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(magnitudes[0], magnitudes[1]), 0xD8));
    natural1 = byteBitLengths(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(magnitudes[2], magnitudes[3]), 0xD8));
  } else {
    natural0 = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(bitLengths(magnitudes[0]), bitLengths(magnitudes[1])), 0xD8);
    natural1 = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(bitLengths(magnitudes[2]), bitLengths(magnitudes[3])), 0xD8);
  }
  const __m256i chunks[4] = {_mm256_permute2x128_si256(natural0, natural0, 0x00),
                             _mm256_permute2x128_si256(natural0, natural0, 0x11),
                             _mm256_permute2x128_si256(natural1, natural1, 0x00),
                             _mm256_permute2x128_si256(natural1, natural1, 0x11)};
  __m256i zigzag[2];
  for (int h = 0; h < 2; ++h) {
    __m256i z = _mm256_shuffle_epi8(chunks[0], load(zigzagShuffles.control[h][0]));
    for (int c = 1; c < 4; ++c)
      z = _mm256_or_si256(z, _mm256_shuffle_epi8(chunks[c], load(zigzagShuffles.control[h][c])));
    zigzag[h] = z;
  }
  // Nonzero coefficients, and the same with the DC as the start of the
  // first run.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i first = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i nonzero[2], anchored[2];
  for (int h = 0; h < 2; ++h) nonzero[h] = _mm256_cmpgt_epi8(zigzag[h], zero);
  anchored[0] = _mm256_or_si256(nonzero[0], first);
  anchored[1] = nonzero[1];
  nonzero[0] = _mm256_andnot_si256(first, nonzero[0]);
  const __m256i before[2] = {_mm256_permute2x128_si256(anchored[0], anchored[0], 0x08),
                             _mm256_permute2x128_si256(anchored[0], anchored[1], 0x21)};
  constexpr int tabledRuns = SizeCount::tabledRuns;
  __m256i runCost[tabledRuns];
  for (int run = 0; run < tabledRuns; ++run)
    runCost[run] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs.runCost[run])));
  __m256i sum = zero;
  uint64_t longRuns = 0;
  for (int h = 0; h < 2; ++h) {
    // A coefficient after exactly `run` zeros: the one `run` + 1 places
    // before is nonzero (or the DC), none between.
    __m256i pending = nonzero[h], cost = zero;
    for (int run = 0; run < tabledRuns; ++run) {
      __m256i back;
      switch (run) {  // the shift must be a constant
        case 0:
          back = _mm256_alignr_epi8(anchored[h], before[h], 15);
          break;
        case 1:
          back = _mm256_alignr_epi8(anchored[h], before[h], 14);
          break;
        case 2:
          back = _mm256_alignr_epi8(anchored[h], before[h], 13);
          break;
        case 3:
          back = _mm256_alignr_epi8(anchored[h], before[h], 12);
          break;
        case 4:
          back = _mm256_alignr_epi8(anchored[h], before[h], 11);
          break;
        default:
          back = _mm256_alignr_epi8(anchored[h], before[h], 10);
          break;
      }
      const __m256i here = _mm256_and_si256(pending, back);
      pending = _mm256_andnot_si256(back, pending);
      cost = _mm256_or_si256(cost,
                             _mm256_and_si256(_mm256_shuffle_epi8(runCost[run], zigzag[h]), here));
    }
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(cost, zero));
    longRuns |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(pending))} << (32 * h);
  }
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1));
  const uint64_t anchoredMask = uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(anchored[0]))} |
                                uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(anchored[1]))}
                                    << 32;
  if (longRuns) {
    alignas(32) uint8_t sizeAt[64];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sizeAt), zigzag[0]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sizeAt + 32), zigzag[1]);
    do {
      const int k = __builtin_ctzll(longRuns);
      longRuns &= longRuns - 1;
      const int previous = 63 - __builtin_clzll(anchoredMask & ((uint64_t{1} << k) - 1));
      const int run = k - previous - 1;
      bits += static_cast<uint32_t>(run >> 4) * costs.ac[0xF0];
      bits += costs.ac[((run & 15) << 4) | sizeAt[k]];
    } while (longRuns);
  }
  if (!(anchoredMask >> 63)) bits += costs.ac[0x00];  // end of block
  return bits;
}

// The lower bound in vectors: quantised magnitudes and their sizes as in
// blockBitsAvx2, in natural order (the order does not matter to a sum), then
// each size's least cost by table.
// Inlined into the band's loop, which saves about a tenth of its work.
FS_AVX2 [[gnu::always_inline]] inline uint32_t blockBoundInline(const int16_t* block,
                                                                const SizeCount::Costs& costs,
                                                                int32_t& dc) {
  __m256i magnitudes[4];
  dc = quantiseBlock(block, costs, magnitudes);
  const bool lastZero = _mm256_extract_epi16(magnitudes[3], 15) == 0;
  // Magnitudes above 255 saturate to size 8, whose least cost is the least
  // of every size from 8 up.
  __m256i sizes0 = byteBitLengths(_mm256_packus_epi16(magnitudes[0], magnitudes[1]));
  __m256i sizes1 = byteBitLengths(_mm256_packus_epi16(magnitudes[2], magnitudes[3]));
  // Byte 0 (after the packs, still the first lane's first byte) is the DC.
  sizes0 = _mm256_andnot_si256(_mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                               sizes0);
  const __m256i table = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(costs.leastCost)));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sum = _mm256_add_epi64(_mm256_sad_epu8(_mm256_shuffle_epi8(table, sizes0), zero),
                                       _mm256_sad_epu8(_mm256_shuffle_epi8(table, sizes1), zero));
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  uint32_t bits = static_cast<uint32_t>(_mm_cvtsi128_si64(pair) + _mm_extract_epi64(pair, 1));
  if (lastZero) bits += costs.ac[0x00];  // end of block
  return bits;
}

FS_AVX2 uint32_t blockBoundAvx2(const int16_t* block, const SizeCount::Costs& costs, int32_t& dc) {
  return blockBoundInline(block, costs, dc);
}

#endif

}  // namespace

void codeLengths(const uint8_t bits[17], const uint8_t* symbols, uint8_t lengths[256]) {
  for (int i = 0; i < 256; ++i) lengths[i] = 0;
  int p = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < bits[length] && p < 256; ++i) lengths[symbols[p++]] = uint8_t(length);
}

SizeCount::SizeCount(const QualityTables& tables) {
  for (int c = 0; c < 2; ++c) {
    Costs& costs = costs_[c];
    costs.divisors = tables.divisors[c];
    for (int i = 0; i < 64; ++i) {
      costs.reciprocal16[i] = static_cast<uint16_t>(costs.divisors.reciprocal[i]);
      costs.correction16[i] = static_cast<uint16_t>(costs.divisors.correction[i]);
      // shift is 16 + k with k in 2..10: the high half of y × 2^(16-k) is y >> k.
      costs.scale16[i] = static_cast<uint16_t>(1u << (32 - costs.divisors.shift[i]));
    }
    for (int s = 0; s < 16; ++s) costs.dc[s] = static_cast<uint16_t>(tables.dcLength[c][s] + s);
    for (int symbol = 0; symbol < 256; ++symbol)
      costs.ac[symbol] = static_cast<uint16_t>(tables.acLength[c][symbol] + (symbol & 15));
    for (int run = 0; run < tabledRuns; ++run)
      for (int size = 0; size < 16; ++size)
        costs.runCost[run][size] =
            static_cast<uint8_t>(std::min<int>(costs.ac[(run << 4) | size], 255));
    costs.leastCost[0] = 0;
    for (int size = 1; size < 16; ++size) {
      int least = 255;
      for (int run = 0; run < 16; ++run) least = std::min<int>(least, costs.ac[(run << 4) | size]);
      costs.leastCost[size] = static_cast<uint8_t>(least);
    }
    // The bound takes sizes from 8 up as 8 (see blockBoundAvx2).
    for (int size = 9; size < 16; ++size)
      costs.leastCost[boundSizes] = std::min(costs.leastCost[boundSizes], costs.leastCost[size]);
  }
}

uint32_t SizeCount::blockBitsPlain(const int16_t* block, const Costs& costs, int32_t& dc) {
  const Divisors& d = costs.divisors;
  uint16_t magnitudes[64];
  uint64_t nonzero = 0;
  for (int k = 0; k < 64; ++k) {
    const int i = naturalOrder[k];
    const int32_t t = block[i];
    const uint32_t magnitude = static_cast<uint32_t>(t < 0 ? -t : t);
    magnitudes[k] =
        static_cast<uint16_t>(((magnitude + d.correction[i]) * d.reciprocal[i]) >> d.shift[i]);
    if (magnitudes[k]) nonzero |= uint64_t{1} << k;
  }
  dc = block[0] < 0 ? -int32_t{magnitudes[0]} : magnitudes[0];
  return acBits(nonzero, costs.ac, [&](int k) { return magnitudes[k]; });
}

uint32_t SizeCount::blockBoundPlain(const int16_t* block, const Costs& costs, int32_t& dc) {
  const Divisors& d = costs.divisors;
  dc = quantizedDc(block, d);
  uint32_t bits = 0, last = 0;
  for (int i = 1; i < 64; ++i) {
    const int32_t t = block[i];
    const uint32_t magnitude = static_cast<uint32_t>(t < 0 ? -t : t);
    last = ((magnitude + d.correction[i]) * d.reciprocal[i]) >> d.shift[i];
    bits += costs.leastCost[std::min<uint32_t>(bitLength(last), boundSizes)];
  }
  if (last == 0) bits += costs.ac[0x00];  // end of block
  return bits;
}

uint32_t SizeCount::blockBound(const int16_t* block, const Costs& costs, int32_t& dc) {
#ifdef FS_HAVE_AVX2_COUNT
  if (haveAvx2()) return blockBoundAvx2(block, costs, dc);
#endif
  return blockBoundPlain(block, costs, dc);
}

uint32_t SizeCount::blockBits(const int16_t* block, const Costs& costs, int32_t& dc) {
#ifdef FS_HAVE_AVX2_COUNT
  if (haveAvx2()) return blockBitsAvx2(block, costs, dc);
#endif
  return blockBitsPlain(block, costs, dc);
}

namespace {

// One band's bits with the given block count (inlined into each caller, so
// that the vector version's block count is inlined too).
template <typename BlockBits>
[[gnu::always_inline]] inline uint64_t countBand(const DctPlane& plane, uint32_t band,
                                                 const SizeCount::Costs* costs,
                                                 BlockBits blockBits) {
  // Blocks that hold image data; the rest of each MCU is padding that the
  // encoder fills with blocks of no AC and the DC of the block before, so
  // each costs a DC difference of 0 and an end of block.
  const uint32_t lumaColumns = (plane.width() + 7) / 8, lumaRows = (plane.height() + 7) / 8;
  const uint32_t mcus = plane.blocksWide(1);
  // The DC differences run on from the last block of the band before: its
  // quantised DC, so that bands can be counted in any order.
  int32_t lastDc[DctPlane::componentCount] = {};
  if (band > 0) {
    lastDc[0] = quantizedDc(plane.block(0, 2 * band - 1, lumaColumns - 1), costs[0].divisors);
    for (int c = 1; c < DctPlane::componentCount; ++c)
      lastDc[c] = quantizedDc(plane.block(c, band - 1, mcus - 1), costs[1].divisors);
  }
  uint64_t bits = 0;
  const SizeCount::Costs& luma = costs[0];
  const SizeCount::Costs& chroma = costs[1];
  const uint32_t padding = luma.dc[0] + luma.ac[0x00];
  const bool wholeRows = 2 * band + 1 < lumaRows;
  for (uint32_t m = 0; m < mcus; ++m) {
    for (uint32_t r = 0; r < 2; ++r) {
      const uint32_t row = 2 * band + r;
      const int16_t* blocks = plane.block(0, row, 2 * m);
      for (uint32_t x = 0; x < 2; ++x) {
        if ((!wholeRows && row >= lumaRows) || 2 * m + x >= lumaColumns) {
          bits += padding;
          continue;
        }
        int32_t dc;
        bits += blockBits(blocks + 64 * x, luma, dc);
        bits += luma.dc[bitLength(static_cast<uint32_t>(std::abs(dc - lastDc[0])))];
        lastDc[0] = dc;
      }
    }
    for (int c = 1; c < DctPlane::componentCount; ++c) {
      int32_t dc;
      bits += blockBits(plane.block(c, band, m), chroma, dc);
      bits += chroma.dc[bitLength(static_cast<uint32_t>(std::abs(dc - lastDc[c])))];
      lastDc[c] = dc;
    }
  }
  return bits;
}

#ifdef FS_HAVE_AVX2_COUNT
FS_AVX2 uint64_t countBandAvx2(const DctPlane& plane, uint32_t band,
                               const SizeCount::Costs* costs) {
  return countBand(plane, band, costs,
                   [](const int16_t* block, const SizeCount::Costs& c, int32_t& dc)
                       FS_AVX2 { return blockBitsAvx2(block, c, dc); });
}
FS_AVX2 uint64_t boundBandAvx2(const DctPlane& plane, uint32_t band,
                               const SizeCount::Costs* costs) {
  return countBand(plane, band, costs,
                   [](const int16_t* block, const SizeCount::Costs& c, int32_t& dc)
                       FS_AVX2 { return blockBoundInline(block, c, dc); });
}
#endif

}  // namespace

uint64_t SizeCount::bandBits(const DctPlane& plane, uint32_t band) const {
#ifdef FS_HAVE_AVX2_COUNT
  if (haveAvx2()) return countBandAvx2(plane, band, costs_);
#endif
  return countBand(plane, band, costs_, blockBitsPlain);
}

uint64_t SizeCount::bandBound(const DctPlane& plane, uint32_t band) const {
#ifdef FS_HAVE_AVX2_COUNT
  if (haveAvx2()) return boundBandAvx2(plane, band, costs_);
#endif
  return countBand(plane, band, costs_, blockBoundPlain);
}

}  // namespace framesqueeze
