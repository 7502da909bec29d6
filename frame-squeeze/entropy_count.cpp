#include "frame-squeeze/entropy_count.h"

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

// Natural-order nonzero masks to zigzag order, a byte at a time.
struct ZigzagMasks {
  uint64_t table[8][256];
  ZigzagMasks() {
    uint8_t zigzag[64];
    for (int k = 0; k < 64; ++k) zigzag[naturalOrder[k]] = static_cast<uint8_t>(k);
    for (int byte = 0; byte < 8; ++byte)
      for (int v = 0; v < 256; ++v) {
        uint64_t m = 0;
        for (int j = 0; j < 8; ++j)
          if (v & (1 << j)) m |= uint64_t{1} << zigzag[8 * byte + j];
        table[byte][v] = m;
      }
  }
};
const ZigzagMasks zigzagMasks;

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return have;
}

FS_AVX2 uint32_t blockBitsAvx2(const int16_t* block, const SizeCount::Costs& costs, int32_t& dc) {
  alignas(32) uint16_t magnitudes[64];
  uint32_t zeroMask[2];
  for (int half = 0; half < 2; ++half) {
    __m256i zeros[2];
    for (int i = 0; i < 2; ++i) {
      const int at = 32 * half + 16 * i;
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at));
      __m256i m = _mm256_add_epi16(
          _mm256_abs_epi16(x),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(costs.correction16 + at)));
      m = _mm256_mulhi_epu16(
          m, _mm256_load_si256(reinterpret_cast<const __m256i*>(costs.reciprocal16 + at)));
      m = _mm256_mulhi_epu16(
          m, _mm256_load_si256(reinterpret_cast<const __m256i*>(costs.scale16 + at)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(magnitudes + at), m);
      zeros[i] = _mm256_cmpeq_epi16(m, _mm256_setzero_si256());
    }
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(zeros[0], zeros[1]), 0xD8);
    zeroMask[half] = static_cast<uint32_t>(_mm256_movemask_epi8(packed));
  }
  const uint64_t natural = ~(uint64_t{zeroMask[1]} << 32 | zeroMask[0]);
  uint64_t nonzero = 0;
  for (int byte = 0; byte < 8; ++byte)
    nonzero |= zigzagMasks.table[byte][(natural >> (8 * byte)) & 0xFF];
  dc = block[0] < 0 ? -int32_t{magnitudes[0]} : magnitudes[0];
  return acBits(nonzero, costs.ac, [&](int k) { return magnitudes[naturalOrder[k]]; });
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

uint32_t SizeCount::blockBits(const int16_t* block, const Costs& costs, int32_t& dc) {
#ifdef FS_HAVE_AVX2_COUNT
  if (haveAvx2()) return blockBitsAvx2(block, costs, dc);
#endif
  return blockBitsPlain(block, costs, dc);
}

uint64_t SizeCount::bandBits(const DctPlane& plane, uint32_t band) const {
  // Blocks that hold image data; the rest of each MCU is padding that the
  // encoder fills with blocks of no AC and the DC of the block before, so
  // each costs a DC difference of 0 and an end of block.
  const uint32_t lumaColumns = (plane.width() + 7) / 8, lumaRows = (plane.height() + 7) / 8;
  const uint32_t mcus = plane.blocksWide(1);
  // The DC differences run on from the last block of the band before: its
  // quantised DC, so that bands can be counted in any order.
  int32_t lastDc[DctPlane::componentCount] = {};
  if (band > 0) {
    lastDc[0] = quantizedDc(plane.block(0, 2 * band - 1, lumaColumns - 1), costs_[0].divisors);
    for (int c = 1; c < DctPlane::componentCount; ++c)
      lastDc[c] = quantizedDc(plane.block(c, band - 1, mcus - 1), costs_[1].divisors);
  }
  uint64_t bits = 0;
  const Costs& luma = costs_[0];
  const uint32_t padding = luma.dc[0] + luma.ac[0x00];
  for (uint32_t m = 0; m < mcus; ++m) {
    for (uint32_t r = 0; r < 2; ++r) {
      const uint32_t row = 2 * band + r;
      for (uint32_t x = 2 * m; x < 2 * m + 2; ++x) {
        if (row >= lumaRows || x >= lumaColumns) {
          bits += padding;
          continue;
        }
        int32_t dc;
        bits += blockBits(plane.block(0, row, x), luma, dc);
        bits += luma.dc[bitLength(static_cast<uint32_t>(std::abs(dc - lastDc[0])))];
        lastDc[0] = dc;
      }
    }
    for (int c = 1; c < DctPlane::componentCount; ++c) {
      int32_t dc;
      bits += blockBits(plane.block(c, band, m), costs_[1], dc);
      bits += costs_[1].dc[bitLength(static_cast<uint32_t>(std::abs(dc - lastDc[c])))];
      lastDc[c] = dc;
    }
  }
  return bits;
}

}  // namespace framesqueeze
