#include "frame-squeeze/quantization.h"

namespace framesqueeze {

#if defined(__x86_64__) && !defined(__clang__)
#define FS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FS_VECTOR_CLONES
#endif

void computeDivisors(const uint16_t* table, Divisors& out) {
  for (int i = 0; i < 64; ++i) {
    const uint32_t divisor = uint32_t{table[i]} << 3;
    const int b = 31 - __builtin_clz(divisor);
    int r = 16 + b;
    uint32_t fq = (uint32_t{1} << r) / divisor, fr = (uint32_t{1} << r) % divisor;
    uint32_t c = divisor / 2;
    if (fr == 0) {
      fq >>= 1;
      --r;
    } else if (fr <= divisor / 2) {
      ++c;
    } else {
      ++fq;
    }
    out.reciprocal[i] = fq & 0xFFFF;
    out.correction[i] = c & 0xFFFF;
    out.shift[i] = static_cast<uint32_t>(r);
  }
}

FS_VECTOR_CLONES
void quantizeBlocks(const int16_t* in, size_t count, const Divisors& d, int16_t* out) {
  for (size_t n = 0; n < count; ++n, in += 64, out += 64) {
    for (int i = 0; i < 64; ++i) {
      const int32_t t = in[i];
      const int32_t sign = t >> 31;
      const uint32_t magnitude = static_cast<uint32_t>((t ^ sign) - sign);
      const uint32_t q = ((magnitude + d.correction[i]) * d.reciprocal[i]) >> d.shift[i];
      out[i] = static_cast<int16_t>((static_cast<int32_t>(q) ^ sign) - sign);
    }
  }
}

}  // namespace framesqueeze
