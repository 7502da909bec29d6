// Writes raw benchmark frames (B,G,R,A premultiplied, opaque) that look like
// what a screen shows: text, a dashboard, a photo, and noise; or the frame
// of a screenshot file (a browser-rendered page).
//   make_frames KIND WIDTH HEIGHT > frame.raw
//   make_frames png FILE > frame.raw
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/image.h"

namespace {

struct Canvas {
  int width, height;
  std::vector<float> rgb;  // 3 floats per pixel, 0..255
  Canvas(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3, 255.0f) {}
  void blend(int x, int y, float r, float g, float b, float coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    coverage = std::min(coverage, 1.0f);
    float* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] += (r - p[0]) * coverage;
    p[1] += (g - p[1]) * coverage;
    p[2] += (b - p[2]) * coverage;
  }
  void fill(int x0, int y0, int x1, int y1, float r, float g, float b) {
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) blend(x, y, r, g, b, 1);
  }
  // An anti-aliased line of the given thickness.
  void line(float x0, float y0, float x1, float y1, float thick, float r, float g, float b) {
    int minX = int(std::floor(std::min(x0, x1) - thick)),
        maxX = int(std::ceil(std::max(x0, x1) + thick));
    int minY = int(std::floor(std::min(y0, y1) - thick)),
        maxY = int(std::ceil(std::max(y0, y1) + thick));
    float dx = x1 - x0, dy = y1 - y0, len2 = std::max(1e-6f, dx * dx + dy * dy);
    for (int y = minY; y <= maxY; ++y)
      for (int x = minX; x <= maxX; ++x) {
        float px = x + 0.5f - x0, py = y + 0.5f - y0;
        float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
        float ex = px - t * dx, ey = py - t * dy;
        float d = std::sqrt(ex * ex + ey * ey);
        blend(x, y, r, g, b, thick / 2 + 0.5f - d);
      }
  }
};

std::mt19937 rng(12345);
float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }

// A glyph: a few strokes inside a cell, like letters at reading size.
void glyph(Canvas& c, float x, float y, float w, float h, float r, float g, float b) {
  int strokes = 2 + int(rng() % 3);
  float t = std::max(1.0f, h / 11);
  for (int i = 0; i < strokes; ++i) {
    float ax = x + uniform(0.1f, 0.9f) * w, ay = y + uniform(0.15f, 0.95f) * h;
    float bx = x + uniform(0.1f, 0.9f) * w, by = y + uniform(0.15f, 0.95f) * h;
    c.line(ax, ay, bx, by, t, r, g, b);
  }
}

void textLine(Canvas& c, float x, float y, float size, int chars, float r, float g, float b) {
  float w = size * 0.55f;
  for (int i = 0; i < chars; ++i) {
    if (rng() % 6 == 0) continue;  // spaces
    glyph(c, x + i * w, y, w * 0.85f, size, r, g, b);
  }
}

void text(Canvas& c) {
  float size = c.height / 110.0f;
  // An editor: a side bar, a gutter and lines of code in a few colours.
  c.fill(0, 0, c.width / 6, c.height, 243, 243, 243);
  for (float y = size; y < c.height - size; y += size * 1.5f)
    textLine(c, size, y, size * 0.8f, int(c.width / 6 / (size * 0.55f)) - 4, 60, 60, 60);
  const float palette[][3] = {
      {30, 30, 30}, {0, 0, 200}, {163, 21, 21}, {0, 128, 0}, {120, 60, 150}};
  for (float y = size; y < c.height - size; y += size * 1.5f) {
    float x = c.width / 6 + size * 4;
    int indent = int(rng() % 4);
    x += indent * size * 2;
    int words = 3 + int(rng() % 12);
    for (int w = 0; w < words && x < c.width - size * 10; ++w) {
      auto& col = palette[rng() % 5];
      int len = 2 + int(rng() % 9);
      textLine(c, x, y, size, len, col[0], col[1], col[2]);
      x += (len + 1) * size * 0.55f;
    }
  }
}

void dashboard(Canvas& c) {
  c.fill(0, 0, c.width, c.height, 236, 239, 244);
  c.fill(0, 0, c.width, c.height / 14, 32, 45, 64);
  float size = c.height / 70.0f;
  textLine(c, size, c.height / 40.0f, size, 20, 230, 230, 230);
  int cols = 3, rows = 2;
  float pw = c.width / float(cols), ph = (c.height - c.height / 14) / float(rows);
  for (int i = 0; i < cols * rows; ++i) {
    float x0 = (i % cols) * pw + 12, y0 = c.height / 14 + (i / cols) * ph + 12;
    float x1 = x0 + pw - 24, y1 = y0 + ph - 24;
    c.fill(int(x0), int(y0), int(x1), int(y1), 255, 255, 255);
    textLine(c, x0 + size, y0 + size, size, 14, 40, 40, 40);
    float cx0 = x0 + size * 2, cy0 = y0 + size * 4, cx1 = x1 - size, cy1 = y1 - size * 2;
    for (float gy = cy0; gy < cy1; gy += (cy1 - cy0) / 5)
      c.line(cx0, gy, cx1, gy, 1, 220, 220, 220);
    float r = uniform(30, 220), g = uniform(30, 220), b = uniform(30, 220);
    if (i % 2 == 0) {
      // A line chart with a shaded area.
      float prev = (cy0 + cy1) / 2;
      for (float x = cx0; x < cx1; x += 6) {
        float next = std::clamp(prev + uniform(-12, 12), cy0, cy1);
        c.line(x, prev, x + 6, next, 2, r, g, b);
        for (int y = int(next) + 2; y < int(cy1); ++y)
          for (int k = 0; k < 6; ++k) c.blend(int(x) + k, y, r, g, b, 0.15f);
        prev = next;
      }
    } else {
      int bars = 16;
      float bw = (cx1 - cx0) / bars;
      for (int k = 0; k < bars; ++k) {
        float top = uniform(cy0, cy1 - 10);
        c.fill(int(cx0 + k * bw + 3), int(top), int(cx0 + (k + 1) * bw - 3), int(cy1), r, g, b);
        textLine(c, cx0 + k * bw + 3, cy1 + 4, size * 0.7f, 2, 90, 90, 90);
      }
    }
  }
}

// Value noise, smoothly interpolated, for the photo's textures.
struct ValueNoise {
  int n = 256;
  std::vector<float> grid;
  ValueNoise() : grid(size_t(n) * n) {
    for (auto& v : grid) v = uniform(-1, 1);
  }
  float at(float x, float y) const {
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
    auto g = [&](int i, int j) { return grid[size_t((j & (n - 1)) * n + (i & (n - 1)))]; };
    float a = g(x0, y0) + (g(x0 + 1, y0) - g(x0, y0)) * fx;
    float b = g(x0, y0 + 1) + (g(x0 + 1, y0 + 1) - g(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
  }
};

void photo(Canvas& c) {
  ValueNoise noiseR, noiseG, noiseB;
  float scale = 1080.0f / c.height;
  std::normal_distribution<float> grain(0, 9);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      float fx = x * scale, fy = y * scale;
      float v[3] = {0, 0, 0};
      const ValueNoise* noises[3] = {&noiseR, &noiseG, &noiseB};
      for (int ch = 0; ch < 3; ++ch) {
        float amp = 1, freq = 1 / 300.0f, sum = 0;
        for (int o = 0; o < 9; ++o, amp *= 0.7f, freq *= 2.1f)
          sum += amp * noises[ch]->at(fx * freq, fy * freq);
        v[ch] = sum;
      }
      // Sky above, ground below, colours correlated like real scenes.
      float sky = std::clamp(1.0f - fy / (620 + 80 * v[0]), 0.0f, 1.0f);
      float lum = 120 + 70 * v[1];
      float r = sky * (140 + 40 * v[0]) + (1 - sky) * (lum + 30 * v[2]);
      float g = sky * (180 + 30 * v[0]) + (1 - sky) * (lum + 25 * v[0]);
      float b = sky * (235 + 15 * v[1]) + (1 - sky) * (lum * 0.7f + 20 * v[1]);
      float* p = &c.rgb[(size_t(y) * c.width + x) * 3];
      p[0] = r + grain(rng), p[1] = g + grain(rng), p[2] = b + grain(rng);
    }
}

}  // namespace

bool writeAll(const std::vector<uint8_t>& out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(1, out.data() + done, out.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "png") {
    auto image = common::decodeImageFile(argv[2]);
    if (!image) return 1;
    std::vector<uint8_t> out(image->rgba.size());
    for (size_t i = 0; i < out.size(); i += 4) {
      out[i] = image->rgba[i + 2], out[i + 1] = image->rgba[i + 1], out[i + 2] = image->rgba[i],
      out[i + 3] = image->rgba[i + 3];
    }
    return writeAll(out) ? 0 : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: make_frames text|dashboard|photo|noise WIDTH HEIGHT > frame.raw\n");
    return 2;
  }
  std::string kind = argv[1];
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  std::vector<uint8_t> out(size_t(width) * height * 4);
  if (kind == "noise") {
    for (size_t i = 0; i < out.size(); i += 4) {
      uint32_t v = rng();
      out[i] = uint8_t(v), out[i + 1] = uint8_t(v >> 8), out[i + 2] = uint8_t(v >> 16),
      out[i + 3] = 255;
    }
  } else {
    Canvas c(width, height);
    if (kind == "text")
      text(c);
    else if (kind == "dashboard")
      dashboard(c);
    else if (kind == "photo")
      photo(c);
    else
      return 2;
    for (size_t i = 0, j = 0; i < out.size(); i += 4, j += 3) {
      auto q = [](float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
      out[i] = q(c.rgb[j + 2]), out[i + 1] = q(c.rgb[j + 1]), out[i + 2] = q(c.rgb[j]),
      out[i + 3] = 255;
    }
  }
  return writeAll(out) ? 0 : 1;
}
