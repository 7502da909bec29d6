#include "frame-squeeze/reduction.h"

#include <algorithm>
#include <vector>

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

void filterRow(const uint8_t* source, const Taps& taps, uint32_t width, float* out) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = source + size_t{taps.first[x]} * 4;
    const float* w = &taps.weights[taps.offset[x]];
    float b = 0, g = 0, r = 0, a = 0;
    for (uint32_t k = 0; k < taps.count[x]; ++k, p += 4) {
      b += w[k] * p[0];
      g += w[k] * p[1];
      r += w[k] * p[2];
      a += w[k] * p[3];
    }
    out[4 * x] = b;
    out[4 * x + 1] = g;
    out[4 * x + 2] = r;
    out[4 * x + 3] = a;
  }
}

}  // namespace

uint32_t reducedLength(uint32_t length) {
  auto reduced = static_cast<uint32_t>(double(length) * 0.75);
  return std::max<uint32_t>(reduced, 1);
}

void reduceFrame(const FrameView& source, uint8_t* destination, uint32_t width, uint32_t height) {
  Taps horizontal = areaTaps(source.width, width);
  Taps vertical = areaTaps(source.height, height);
  const size_t values = size_t{width} * 4;
  std::vector<float> filtered(values), sum(values);
  // Neighbouring output rows share at most one source row: keep the last.
  uint32_t filteredRow = UINT32_MAX;
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (uint32_t k = 0; k < vertical.count[y]; ++k) {
      uint32_t row = vertical.first[y] + k;
      if (row != filteredRow) {
        filterRow(source.row(row), horizontal, width, filtered.data());
        filteredRow = row;
      }
      const float w = vertical.weights[vertical.offset[y] + k];
      for (size_t i = 0; i < values; ++i) sum[i] += w * filtered[i];
    }
    uint8_t* out = destination + values * y;
    for (size_t i = 0; i < values; ++i)
      out[i] = static_cast<uint8_t>(std::min(255.0f, sum[i] + 0.5f));
  }
}

}  // namespace framesqueeze
