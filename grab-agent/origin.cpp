/*
 * Picks one screen, by overlap with a rectangle or by the pointer, and writes its number beside an
 * area in top-left coordinates. A given rectangle is only standardized, while a screen's frame is
 * flipped first.
 */
#include "grab-agent/origin.h"

namespace grab {
namespace {

double area(platform::Screens& screens, const platform::Screen& screen,
            const platform::Rect& rect) {
  return screens.displayBounds(screen.number.value_or(0)).overlapArea(rect);
}

}  // namespace

common::Record captureOrigin(platform::Screens& screens, std::optional<platform::Rect> rect) {
  platform::Point pointer = screens.pointer();
  auto list = screens.screens();

  std::optional<platform::Screen> chosen;
  if (rect && !list.empty()) {
    chosen = list.front();
    // Only a strictly larger overlap replaces the first screen, so it wins ties and rectangles
    // that touch no screen.
    double best = area(screens, list.front(), *rect);
    for (size_t i = 1; i < list.size(); ++i) {
      double candidate = area(screens, list[i], *rect);
      if (candidate > best) {
        best = candidate;
        chosen = list[i];
      }
    }
  } else {
    for (auto& screen : list) {
      if (screen.frame.contains(pointer)) {
        chosen = screen;
        break;
      }
    }
    // Reached with the pointer on no listed screen, or with an empty list even when a rectangle
    // was given.
    if (!chosen) chosen = screens.mainScreen();
    if (!chosen) return common::Record::object();
  }

  auto again = screens.screens();
  double top = again.empty() ? chosen->frame.maxY() : again.front().frame.maxY();

  platform::Rect r;
  if (rect) {
    r = rect->standardized();
  } else {
    auto frame = chosen->frame.standardized();
    // With top 1080, a frame at y -900 and 900 high has maxY 0 and gets y 1080, just below the
    // first screen.
    r = {frame.x, top - frame.maxY(), frame.width, frame.height};
  }
  common::Record record = {
      {"x", r.minX()},
      {"y", r.minY()},
      {"width", r.standardized().width},
      {"height", r.standardized().height},
  };
  record["displayId"] = chosen->number.value_or(0);
  return record;
}

}  // namespace grab
