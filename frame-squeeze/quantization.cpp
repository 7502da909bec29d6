/*
 * Turns quantisation table entries into per-coefficient multiply-and-shift constants, then applies
 * them to blocks of 64 coefficients without dividing. The constants must be computed first; both
 * quantising loops read the same ones and give equal results, so the choice made at run time
 * affects only speed.
 */
#include "frame-squeeze/quantization.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define FS_HAVE_AVX2_QUANTIZE 1
#endif

namespace framesqueeze {

void computeDivisors(const uint16_t* table, Divisors& out) {
  for (int i = 0; i < 64; ++i) {
    const uint32_t divisor = uint32_t{table[i]} << 3;
    // Position of the divisor's highest bit, which keeps the reciprocal within 16 bits; a zero
    // entry has no such bit and must not be passed.
    const int b = 31 - __builtin_clz(divisor);
    int r = 16 + b;
    uint32_t fq = (uint32_t{1} << r) / divisor, fr = (uint32_t{1} << r) % divisor;
    uint32_t c = divisor / 2;
    // A power of two gives exactly 65536, one bit too many, so reciprocal and shift both drop by
    // one.
    if (fr == 0) {
      fq >>= 1;
      --r;
    } else if (fr <= divisor / 2) {
      ++c;
    } else {
      // Entry 3: divisor 24, remainder 16, so 43690 becomes 43691 with shift 20; coefficient 36
      // gives (36 + 12) × 43691 >> 20 = 2.
      ++fq;
    }
    out.reciprocal[i] = fq & 0xFFFF;
    out.correction[i] = c & 0xFFFF;
    out.shift[i] = static_cast<uint32_t>(r);
  }
}

void quantizeBlocksPlain(const int16_t* in, size_t count, const Divisors& d, int16_t* out) {
  for (size_t n = 0; n < count; ++n, in += 64, out += 64) {
    for (int i = 0; i < 64; ++i) {
      const int32_t t = in[i];
      const int32_t sign = t >> 31;
      const uint32_t magnitude = static_cast<uint32_t>((t ^ sign) - sign);
      // At most (32768 + 1020) × 65535, which fits 32 unsigned bits.
      const uint32_t q = ((magnitude + d.correction[i]) * d.reciprocal[i]) >> d.shift[i];
      out[i] = static_cast<int16_t>((static_cast<int32_t>(q) ^ sign) - sign);
    }
  }
}

#ifdef FS_HAVE_AVX2_QUANTIZE
namespace {

// The same in 16-bit lanes: the shift (16 + k, k from 2 to 10) is the high
// half of a product by 2^16 and then by 2^(16 - k), both exact.
__attribute__((target("avx2"))) void quantizeBlocksAvx2(const int16_t* in, size_t count,
                                                        const Divisors& d, int16_t* out) {
  alignas(32) uint16_t reciprocal[64], correction[64], scale[64];
  for (int i = 0; i < 64; ++i) {
    reciprocal[i] = static_cast<uint16_t>(d.reciprocal[i]);
    correction[i] = static_cast<uint16_t>(d.correction[i]);
    // Shift 20 gives 4096: 48 × 43691 has high half 32, and 32 × 4096 has high half 2.
    scale[i] = static_cast<uint16_t>(1u << (32 - d.shift[i]));
  }
  __m256i r[4], c[4], s[4];
  for (int j = 0; j < 4; ++j) {
    r[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(reciprocal + 16 * j));
    c[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(correction + 16 * j));
    s[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(scale + 16 * j));
  }
  for (size_t n = 0; n < count; ++n, in += 64, out += 64) {
    for (int j = 0; j < 4; ++j) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * j));
      __m256i q = _mm256_add_epi16(_mm256_abs_epi16(x), c[j]);
      q = _mm256_mulhi_epu16(_mm256_mulhi_epu16(q, r[j]), s[j]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * j), _mm256_sign_epi16(q, x));
    }
  }
}

}  // namespace
#endif

void quantizeBlocks(const int16_t* in, size_t count, const Divisors& d, int16_t* out) {
#ifdef FS_HAVE_AVX2_QUANTIZE
  static const bool haveAvx2 = __builtin_cpu_supports("avx2");
  if (haveAvx2) return quantizeBlocksAvx2(in, count, d, out);
#endif
  quantizeBlocksPlain(in, count, d, out);
}

}  // namespace framesqueeze
