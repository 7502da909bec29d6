// The encoder's quantisation of the accurate DCT, shared by the encodes from
// a coefficient plane and by the size count: a divisor of 8 × the table
// entry, applied as a multiplication by a 16-bit reciprocal with a rounding
// correction and a shift, exactly as the encoder derives them, so that the
// quantised blocks are the very ones it would make.
#pragma once

#include <cstddef>
#include <cstdint>

namespace framesqueeze {

struct Divisors {
  uint32_t reciprocal[64];
  uint32_t correction[64];
  uint32_t shift[64];
};

// From the 64 entries of a quantisation table (natural order, 1..255).
void computeDivisors(const uint16_t* table, Divisors& out);

// `count` blocks of 64 coefficients (natural order, scaled by 8) quantised,
// in vectors where the processor has AVX2.
void quantizeBlocks(const int16_t* in, size_t count, const Divisors& divisors, int16_t* out);
// The plain version, which the tests hold the vector one to.
void quantizeBlocksPlain(const int16_t* in, size_t count, const Divisors& divisors, int16_t* out);

}  // namespace framesqueeze
