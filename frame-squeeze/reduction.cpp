#include "frame-squeeze/reduction.h"

#include <algorithm>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace framesqueeze {
namespace {

// For each output index, the source indexes it covers and their weights
// (the covered fraction of each source pixel over the output's width).
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<uint32_t> offset;
  std::vector<float> weights;
};

Taps areaTaps(uint32_t sourceLength, uint32_t length) {
  Taps taps;
  const double scale = double(sourceLength) / double(length);
  for (uint32_t i = 0; i < length; ++i) {
    double start = i * scale, end = (i + 1) * scale;
    auto first = static_cast<uint32_t>(start);
    auto last = std::min(sourceLength - 1, static_cast<uint32_t>(end - 1e-9));
    taps.first.push_back(first);
    taps.count.push_back(last - first + 1);
    taps.offset.push_back(static_cast<uint32_t>(taps.weights.size()));
    for (uint32_t s = first; s <= last; ++s) {
      double covered = std::min(end, double(s + 1)) - std::max(start, double(s));
      taps.weights.push_back(static_cast<float>(covered / scale));
    }
  }
  return taps;
}

}  // namespace

uint32_t reducedLength(uint32_t length) {
  auto reduced = static_cast<uint32_t>(double(length) * 0.75);
  return std::max<uint32_t>(reduced, 1);
}

void reduceFrame(const FrameView& source, uint8_t* destination, uint32_t width, uint32_t height) {
  reduceRows(source, destination, width, height, 0, height);
}

void reduceRows(const FrameView& source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t firstRow, uint32_t endRow) {
  Taps horizontal = areaTaps(source.width, width);
  Taps vertical = areaTaps(source.height, height);
  // Vertical first: whole source rows, which vectorises well; then each
  // output pixel from the few columns it covers, four channels at a time.
  const size_t sourceValues = source.rowBytes();
  const size_t outputValues = size_t{width} * 4;
  std::vector<float> column(sourceValues), line(outputValues);
  float* sum = column.data();
  for (uint32_t y = firstRow; y < endRow; ++y) {
    for (uint32_t k = 0; k < vertical.count[y]; ++k) {
      const uint8_t* row = source.row(vertical.first[y] + k);
      const float w = vertical.weights[vertical.offset[y] + k];
      if (k == 0) {
        for (size_t i = 0; i < sourceValues; ++i) sum[i] = w * row[i];
      } else {
        for (size_t i = 0; i < sourceValues; ++i) sum[i] += w * row[i];
      }
    }
    // One pixel is four floats: a vector of its own where there are vectors.
    for (uint32_t x = 0; x < width; ++x) {
      const float* p = sum + size_t{horizontal.first[x]} * 4;
      const float* w = &horizontal.weights[horizontal.offset[x]];
#ifdef __SSE2__
      __m128 pixel = _mm_setzero_ps();
      for (uint32_t k = 0; k < horizontal.count[x]; ++k, p += 4)
        pixel = _mm_add_ps(pixel, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
      _mm_storeu_ps(&line[size_t{x} * 4], pixel);
#else
      float pixel[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < horizontal.count[x]; ++k, p += 4)
        for (int c = 0; c < 4; ++c) pixel[c] += w[k] * p[c];
      for (int c = 0; c < 4; ++c) line[size_t{x} * 4 + c] = pixel[c];
#endif
    }
    // The source rows of this output row are all read: it may now overwrite
    // memory that held them.
    uint8_t* out = destination + outputValues * (y - firstRow);
    for (size_t i = 0; i < outputValues; ++i)
      out[i] = static_cast<uint8_t>(std::min(255.0f, line[i] + 0.5f));
  }
}

}  // namespace framesqueeze
