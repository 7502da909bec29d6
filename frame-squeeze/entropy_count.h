// The exact number of entropy-coded bits a quality's scan would take, found
// without writing any: with fixed Huffman tables every block's bits follow
// from its quantised coefficients alone (the code of the DC difference's
// magnitude category and its bits, each nonzero AC coefficient's run/size
// code and magnitude bits, a 16-zero code per 16 zeros skipped, an
// end-of-block code unless the last coefficient is nonzero). The file also
// holds its headers, the byte padding of the last bits, a stuffed zero after
// every 0xFF byte and the end marker, all of which only add to it, so a
// count whose bytes pass the limit proves the quality too large.
#pragma once

#include <cstdint>

#include "frame-squeeze/dct_plane.h"
#include "frame-squeeze/quantization.h"

namespace framesqueeze {

// What the encoder uses at one quality, for luma [0] and chroma [1].
struct QualityTables {
  Divisors divisors[2];
  // Code lengths in bits by symbol: DC magnitude category, AC run/size.
  // A symbol without a code has 0 (and would stop the encoder).
  uint8_t dcLength[2][256];
  uint8_t acLength[2][256];
};

// Code lengths by symbol from a Huffman table's code counts by length
// (bits[1..16]) and its symbols in code order.
void codeLengths(const uint8_t bits[17], const uint8_t* symbols, uint8_t lengths[256]);

class SizeCount {
 public:
  // Runs of zeros the vector version looks up by table (0, 1 and 2).
  static constexpr int tabledRuns = 3;

  struct Costs {
    Divisors divisors;
    // The divisors as the vector version applies them: 16-bit reciprocal,
    // correction, and a multiplier whose high half does the shift.
    alignas(32) uint16_t reciprocal16[64];
    alignas(32) uint16_t correction16[64];
    alignas(32) uint16_t scale16[64];
    // Code length plus the magnitude bits that follow the code.
    uint16_t dc[16];
    uint16_t ac[256];
    // ac[run << 4 | size] for short runs of zeros, as bytes for the vector
    // version.
    uint8_t runCost[tabledRuns][16];
    // The least a nonzero AC coefficient of each size can cost, whatever
    // zeros run before it (0 for size 0), for the lower bound; at 8, the
    // least of any size from 8 up.
    alignas(16) uint8_t leastCost[16];
  };

  explicit SizeCount(const QualityTables& tables);

  // The bits of the plane's MCU row `band` (which must be transformed, as
  // must the band before it). Bands may be counted in any order, and a
  // sum over any of them is at most the whole scan's bits.
  uint64_t bandBits(const DctPlane& plane, uint32_t band) const;

  // A lower bound of bandBits() that is cheaper to find: each nonzero AC
  // coefficient costs at least the shortest code of its size (the runs of
  // zeros before it are left out), the DC and end of block as they are.
  // Like the exact bits, bounds of any bands add up to at most the scan's.
  uint64_t bandBound(const DctPlane& plane, uint32_t band) const;

  // A running total for counting on one thread.
  void addBand(const DctPlane& plane, uint32_t band) { bits_ += bandBits(plane, band); }
  uint64_t bits() const { return bits_; }
  // The least number of bytes the entropy-coded data takes.
  uint64_t bytes() const { return (bits_ + 7) / 8; }
  // Per-block costs of luma (0) or chroma (1).
  const Costs& costs(int table) const { return costs_[table]; }

  // One block's bits besides its DC difference code, and its quantised DC.
  // Public for the tests that hold the vector version to the plain one.
  static uint32_t blockBits(const int16_t* block, const Costs& costs, int32_t& dc);
  static uint32_t blockBitsPlain(const int16_t* block, const Costs& costs, int32_t& dc);
  static uint32_t blockBound(const int16_t* block, const Costs& costs, int32_t& dc);
  static uint32_t blockBoundPlain(const int16_t* block, const Costs& costs, int32_t& dc);

 private:
  Costs costs_[2];
  uint64_t bits_ = 0;
};

}  // namespace framesqueeze
