#pragma once

#include <algorithm>
#include <cmath>

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
};

// A rectangle; width and height may be negative until standardized.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Rect standardized() const {
    Rect r = *this;
    if (r.width < 0) r.x += r.width, r.width = -r.width;
    if (r.height < 0) r.y += r.height, r.height = -r.height;
    return r;
  }
  double minX() const { return standardized().x; }
  double minY() const { return standardized().y; }
  double maxX() const { auto r = standardized(); return r.x + r.width; }
  double maxY() const { auto r = standardized(); return r.y + r.height; }

  // Minimum edges included, maximum edges excluded.
  bool contains(Point p) const {
    auto r = standardized();
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
  }

  // The overlap's area; 0 when the rectangles do not meet.
  double overlapArea(const Rect& other) const {
    auto a = standardized(), b = other.standardized();
    double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) return 0;
    return w * h;
  }
};

}  // namespace platform
