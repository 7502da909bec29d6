// Time and size of turning a clipboard screenshot into the saved PNG, with
// the lean settings (colour reduction, no row filter, zlib level 3) against
// libpng's defaults (RGBA, adaptive filters, zlib's default level), on
// synthetic screenshots of two common display sizes.
//
//   bench_paste_watch --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <map>
#include <random>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/png_encode.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

// A UI screenshot with a photo-like window (smooth shading with grain), since
// real desktops are rarely text alone.
common::Image desktop(uint32_t width, uint32_t height, bool withPhoto) {
  common::Image image = fixtures::screenLike(width, height);
  if (!withPhoto) return image;
  std::mt19937 random(7);
  uint32_t x0 = width / 2, y0 = height / 3, x1 = width - width / 10, y1 = height - height / 8;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t* p = &image.rgba[(size_t{y} * width + x) * 4];
      int grain = static_cast<int>(random() % 9) - 4;
      p[0] = static_cast<uint8_t>(std::clamp<int>(40 + (x - x0) * 180 / (x1 - x0) + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp<int>(90 + (y - y0) * 120 / (y1 - y0) + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp<int>(160 - (x - x0 + y - y0) * 60 / (x1 - x0) + grain, 0, 255));
      p[3] = 255;
    }
  }
  return image;
}

struct Input {
  common::Image image;
  fixtures::Bytes clipboardBytes;  // what arrives on the clipboard: a default PNG
};

const Input& input(uint32_t width, uint32_t height, bool photo) {
  static std::map<std::tuple<uint32_t, uint32_t, bool>, Input> cache;
  auto key = std::make_tuple(width, height, photo);
  auto it = cache.find(key);
  if (it == cache.end()) {
    Input in{desktop(width, height, photo), {}};
    in.clipboardBytes = fixtures::png(in.image, common::kDefaultPng);
    it = cache.emplace(key, std::move(in)).first;
  }
  return it->second;
}

const common::PngSettings kSettings[] = {
    common::kLeanPng,            // 0: what the watcher uses
    common::kDefaultPng,         // 1: libpng's defaults
    {true, true, -1},            // 2: defaults after colour reduction
    {false, false, 3},           // 3: no filter, level 3, RGBA kept
    {true, true, 3},             // 4: colour reduction, adaptive filters, level 3
    {true, true, 1},             // 5: colour reduction, adaptive filters, level 1
};

// Encoding alone.
void BM_Encode(benchmark::State& state) {
  const auto& in = input(state.range(0), state.range(1), state.range(3));
  const auto& settings = kSettings[state.range(2)];
  size_t bytes = 0;
  for (auto _ : state) {
    auto png = common::encodePng(in.image, settings);
    bytes = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The whole save path of one change: inspection, straight decode, encoding.
void BM_Save(benchmark::State& state) {
  const auto& in = input(state.range(0), state.range(1), state.range(3));
  const auto& settings = kSettings[state.range(2)];
  size_t bytes = 0;
  for (auto _ : state) {
    auto facts = common::inspectImage(in.clipboardBytes);
    benchmark::DoNotOptimize(facts);
    auto image = common::decodeImage(in.clipboardBytes, 40'000'000, common::Alpha::straight);
    auto png = common::encodePng(*image, settings, 8'388'608);
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["input"] = static_cast<double>(in.clipboardBytes.size());
}

void sizes(benchmark::internal::Benchmark* b, std::initializer_list<int64_t> settings) {
  b->ArgNames({"w", "h", "settings", "photo"});
  for (auto [w, h] : {std::pair<int64_t, int64_t>{2880, 1800}, {5120, 2880}}) {
    for (int64_t photo : {0, 1}) {
      for (int64_t s : settings) b->Args({w, h, s, photo});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Encode)->Apply([](auto* b) { sizes(b, {0, 1, 2, 3, 4, 5}); });
BENCHMARK(BM_Save)->Apply([](auto* b) { sizes(b, {0, 1}); });

}  // namespace

BENCHMARK_MAIN();
