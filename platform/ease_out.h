// The ease-out timing curve of interface animations: the cubic Bezier curve
// through (0, 0) and (1, 1) with control points (0, 0) and (0.58, 1).
#pragma once

#include <algorithm>
#include <cmath>

namespace platform {

// The animation's progress (0 to 1) at a fraction of its duration (0 to 1).
inline double easeOut(double time) {
  time = std::clamp(time, 0.0, 1.0);
  // The curve is given by its parameter s: x(s) is the time, y(s) the
  // progress. Find the s where x(s) equals the time, then read y(s).
  constexpr double x1 = 0.0, y1 = 0.0, x2 = 0.58, y2 = 1.0;
  auto bezier = [](double s, double p1, double p2) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  auto slope = [](double s, double p1, double p2) {
    double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
  };
  // Newton's method, falling back to bisection where the slope is flat;
  // x(s) rises monotonically on [0, 1], so the root is unique.
  double s = time;
  for (int i = 0; i < 8; ++i) {
    double error = bezier(s, x1, x2) - time;
    if (std::abs(error) < 1e-9) return bezier(s, y1, y2);
    double d = slope(s, x1, x2);
    if (std::abs(d) < 1e-6) break;
    s = std::clamp(s - error / d, 0.0, 1.0);
  }
  double low = 0, high = 1;
  s = time;
  for (int i = 0; i < 60; ++i) {
    double x = bezier(s, x1, x2);
    if (std::abs(x - time) < 1e-9) break;
    (x < time ? low : high) = s;
    s = (low + high) / 2;
  }
  return bezier(s, y1, y2);
}

}  // namespace platform
