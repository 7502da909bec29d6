// Side-by-side comparison of paste-watch's save (inspection, straight
// decode, PNG encoding with the watcher's settings) against the same save
// encoded with libpng's defaults, on synthetic screens of several kinds and
// on PNG screenshots given as arguments (the script renders web pages with a
// headless browser). Times are the thread's CPU time, which a busy machine
// disturbs less than wall-clock time; each round runs both saves, and the
// table shows medians with the minimum in brackets.
//
//   bench_png_compare [--rounds N] [--explore] [SCREENSHOT.png ...]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/png_encode.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

// Times two ways of saving a screen as PNG, or with --explore the encoder alone under a list of
// settings. main gathers Screen entries from files and generators, and their make functions
// produce the pixels when a screen's turn comes. In the normal run the screen is first turned into
// clipboard bytes outside the timing; save then inspects, decodes and encodes those bytes, twice
// per round. The clock counts the calling thread alone, so work done on other threads would not
// show.
double cpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Rounds first, then clamps, so 255.4 and 300 both give 255 and -3 gives 0; a bare cast could not
// hold such values.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Writes one opaque RGBA pixel without a bounds check, so callers keep x and y inside the image.
void put(common::Image& image, uint32_t x, uint32_t y, double r, double g, double b) {
  uint8_t* p = &image.rgba[(size_t{y} * image.width + x) * 4];
  p[0] = clampByte(r), p[1] = clampByte(g), p[2] = clampByte(b), p[3] = 255;
}

// Cards with gradient fills and area charts over a gradient background.
common::Image dashboard(uint32_t width, uint32_t height) {
  // The top twelfth and left sixth of this base stay visible; the loops below repaint the rest.
  common::Image image = fixtures::screenLike(width, height);
  // A fixed seed repeats the same picture on every run, which keeps the PNG sizes comparable.
  std::mt19937 random(11);
  for (uint32_t y = height / 12; y < height; ++y)
    for (uint32_t x = width / 6; x < width; ++x)
      put(image, x, y, 236 - 20.0 * y / height, 239 - 10.0 * x / width, 244);
  const uint32_t cols = 3, rows = 2;
  // At 2880x1800 a cell is 2400 / 3 = 800 wide and 1650 / 2 = 825 high.
  const uint32_t cardW = (width - width / 6) / cols, cardH = (height - height / 12) / rows;
  for (uint32_t card = 0; card < cols * rows; ++card) {
    // Cards run row by row with a 16-pixel margin: at 2880x1800, card 4 is column 1, row 1 and
    // starts at (1296, 991).
    uint32_t x0 = width / 6 + (card % cols) * cardW + 16,
             y0 = height / 12 + (card / cols) * cardH + 16;
    uint32_t x1 = x0 + cardW - 32, y1 = y0 + cardH - 32;
    double hue = random() % 360 * M_PI / 180;
    // Offsets of about a third of a circle give the channels different phases, each between 28 and
    // 228.
    double r = 128 + 100 * std::cos(hue), g = 128 + 100 * std::cos(hue + 2.1),
           b = 128 + 100 * std::cos(hue + 4.2);
    double level = (y0 + y1) / 2.0;
    for (uint32_t x = x0; x < x1; ++x) {
      // A random walk of -3 to +3 pixels per column draws the chart's edge; the clamp leaves some
      // card above it and some fill below.
      level = std::clamp(level + (random() % 7) - 3.0, y0 + 20.0, y1 - 5.0);
      for (uint32_t y = y0; y < y1; ++y) {
        double t = double(y - y0) / (y1 - y0);
        if (y < level) {
          put(image, x, y, 255 - 6 * t, 255 - 6 * t, 255 - 3 * t);  // white card, faint shading
        } else {
          // The share of white grows from 0.25 at the edge to below 0.85 at the bottom; the + 1
          // keeps the divisor well above zero.
          double fade = 0.25 + 0.6 * (y - level) / (y1 - level + 1);
          put(image, x, y, r + (255 - r) * fade, g + (255 - g) * fade, b + (255 - b) * fade);
        }
      }
    }
  }
  return image;
}

// A photograph in a window: layered value noise with grain over part of a
// screen of text.
common::Image photoWindow(uint32_t width, uint32_t height) {
  common::Image image = fixtures::screenLike(width, height);
  std::mt19937 random(5);
  const int n = 256;
  std::vector<float> grid(n * n);
  for (auto& v : grid) v = std::uniform_real_distribution<float>(-1, 1)(random);
  auto noise = [&](float x, float y) {
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - xi, fy = y - yi;
    // Smoothstep flattens the slope at the grid points, so cell borders do not show as creases;
    // 0.25 becomes 0.15625.
    fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
    // The mask wraps indices around the grid, negative ones too (-1 becomes 255), and works only
    // while n is a power of two.
    auto at = [&](int i, int j) { return grid[(j & (n - 1)) * n + (i & (n - 1))]; };
    float a = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * fx;
    float b = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * fx;
    return a + (b - a) * fy;
  };
  // Drawn separately for the three channels, so neighbouring pixels seldom match and the window is
  // hard to compress.
  std::normal_distribution<float> grain(0, 5);
  uint32_t x0 = width / 5, y0 = height / 6, x1 = width - width / 10, y1 = height - height / 10;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      float v = 0, amp = 1, f = 1 / 200.0f;
      // Six octaves, each 0.6 times as strong and 2.1 times as fine as the last; the shift by o *
      // 17 samples them at different places in the grid.
      for (int o = 0; o < 6; ++o, amp *= 0.6f, f *= 2.1f) v += amp * noise(x * f + o * 17, y * f);
      // Falls from 1 at the window's top to 0 at about 55% of its height, with v bending that
      // horizon. The amplitudes sum to less than 2.4, so the divisor stays positive.
      float sky = std::clamp(1.0f - float(y - y0) / ((y1 - y0) * (0.55f + 0.1f * v)), 0.0f, 1.0f);
      float lum = 110 + 60 * v;
      put(image, x, y, sky * 150 + (1 - sky) * (lum + 25) + grain(random),
          sky * 185 + (1 - sky) * lum + grain(random),
          sky * 235 + (1 - sky) * lum * 0.7 + grain(random));
    }
  return image;
}

struct Screen {
  std::string name;
  std::function<common::Image()> make;
};

// Both figures need at least one sample. median sorts in place, losing the order of the rounds,
// and takes the upper middle of an even count.
struct Timing {
  std::vector<double> samples;
  double median() {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  }
  double min() { return *std::min_element(samples.begin(), samples.end()); }
};

constexpr size_t maxBytes = 8'388'608;

// The watcher's save from the clipboard's bytes (its own encoding, or one
// with the given settings); the PNG size, or nothing.
std::optional<size_t> save(const fixtures::Bytes& clipboard,
                           const common::PngSettings* settings = nullptr) {
  // The facts serve just as a check here, but the call belongs to the save and so to its measured
  // time.
  auto facts = common::inspectImage(clipboard);
  if (!facts) return std::nullopt;
  auto image = common::decodeImage(clipboard, 40'000'000, common::Alpha::straight);
  if (!image) return std::nullopt;
  auto png = settings ? common::encodePng(*image, *settings, maxBytes)
                      : common::encodeScreenPng(*image, maxBytes);
  if (!png) return std::nullopt;
  return png->size();
}

std::string megabytes(std::optional<size_t> bytes) {
  if (!bytes) return "over 8 MiB";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f MB", *bytes / 1e6);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  bool explore = false;
  std::string only;
  std::vector<Screen> screens;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      // atoi yields 0 for text that is no number; the floor of 1 guarantees Timing a sample.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--explore") {
      explore = true;
    } else {
      // This decode proves the file readable and supplies no pixels; make decodes the raw bytes
      // collected below.
      auto image = common::decodeImageFile(arg);
      auto bytes = fixtures::Bytes{};
      if (!image) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str());
        return 2;
      }
      // Straight alpha, as the watcher decodes.
      FILE* f = std::fopen(arg.c_str(), "rb");
      // An int, so that EOF stays distinct from the byte 255.
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
      std::string name = arg.substr(arg.find_last_of('/') + 1);
      // Cuts the directory and last extension, so "shots/a.b.png" is listed as "a.b". The bytes
      // are captured by copy because make runs after this scope has ended.
      screens.push_back({name.substr(0, name.rfind('.')), [bytes] {
                           return *common::decodeImage(bytes, 40'000'000, common::Alpha::straight);
                         }});
    }
  }
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{2880, 1800}, {5120, 2880}}) {
    char size[32];
    std::snprintf(size, sizeof size, "-%ux%u", w, h);
    screens.push_back({std::string("text") + size, [w, h] { return fixtures::screenLike(w, h); }});
    screens.push_back({std::string("dashboard") + size, [w, h] { return dashboard(w, h); }});
    screens.push_back({std::string("photo-window") + size, [w, h] { return photoWindow(w, h); }});
    // Added once, in the first pass, since its size does not follow w and h.
    if (w == 2880) screens.push_back({"noise-1440x900", [] { return fixtures::noise(1440, 900); }});
  }
  if (!only.empty())
    std::erase_if(screens, [&](const Screen& s) { return s.name.find(only) == std::string::npos; });

  if (explore) {
    // Encoding alone with other settings, to see what each choice costs.
    std::printf("%-36s %-26s %12s %10s\n", "screen", "settings", "bytes", "cpu ms");
    for (auto& screen : screens) {
      // Made once per screen, so every variant encodes the same pixels and generation stays out of
      // the times.
      const common::Image image = screen.make();
      struct Named {
        const char* name;
        common::PngSettings settings;
      };
      const Named variants[] = {
          {"libpng defaults", common::kDefaultPng},
          {"libpng lean (level 3, none)", common::kLeanPng},
          {"libpng compact", common::kCompactPng},
          {"whole, libdeflate 1", {true, true, 1, true}},
          {"whole, libdeflate 3", {true, true, 3, true}},
          {"whole, libdeflate 4", {true, true, 4, true}},
          {"whole, libdeflate 5", {true, true, 5, true}},
          {"whole, libdeflate 6", {true, true, 6, true}},
          {"whole, libdeflate 7", {true, true, 7, true}},
          {"whole, libdeflate 6, no filter", {true, false, 6, true}},
      };
      for (const auto& v : variants) {
        Timing t;
        size_t bytes = 0;
        // Half the rounds, at least one: 7 gives 3, and 1 gives 1.
        for (int r = 0; r < std::max(1, rounds / 2); ++r) {
          double start = cpuMs();
          auto png = common::encodePng(image, v.settings);
          t.samples.push_back(cpuMs() - start);
          bytes = png ? png->size() : 0;
        }
        std::printf("%-36s %-30s %12zu %10.1f\n", screen.name.c_str(), v.name, bytes, t.median());
      }
    }
    return 0;
  }

  std::printf("%-36s %14s %14s %7s %18s %18s %14s\n", "screen", "defaults", "ours", "size",
              "defaults cpu ms", "ours cpu ms", "speed-up");
  for (auto& screen : screens) {
    // What arrives on the clipboard: the screen as libpng's defaults write it.
    auto clipboard = fixtures::png(screen.make(), common::kDefaultPng);
    Timing ours, defaults;
    std::optional<size_t> oursBytes, defaultBytes;
    for (int r = 0; r < rounds; ++r) {
      double start = cpuMs();
      oursBytes = save(clipboard);
      // Ends the first save's time and starts the second's, so nothing between them goes
      // uncounted.
      double middle = cpuMs();
      defaultBytes = save(clipboard, &common::kDefaultPng);
      double end = cpuMs();
      ours.samples.push_back(middle - start);
      defaults.samples.push_back(end - middle);
    }
    // The dash stays if either save gave no PNG; otherwise a value below 1 means the watcher's
    // file is smaller.
    char ratio[16] = "-";
    if (oursBytes && defaultBytes)
      std::snprintf(ratio, sizeof ratio, "%.3f", double(*oursBytes) / *defaultBytes);
    // The speed-up divides defaults by ours, so above 1 the watcher's save is faster; the
    // bracketed figure compares the minima.
    double dMed = defaults.median(), dMin = defaults.min(), oMed = ours.median(), oMin = ours.min();
    std::printf("%-36s %14s %14s %7s %9.1f (%6.1f) %9.1f (%6.1f) %5.2f (%5.2f)\n",
                screen.name.c_str(), megabytes(defaultBytes).c_str(), megabytes(oursBytes).c_str(),
                ratio, dMed, dMin, oMed, oMin, dMed / oMed, dMin / oMin);
  }
  return 0;
}
