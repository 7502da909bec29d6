/*
 * Walks the on-screen windows in list order to find one owned by the frontmost process, picks its
 * display by overlap area, and reports the number through a descriptor and an exit status.
 */
#include "frame-squeeze/display_locator.h"

#include <limits>
#include <string>

#include "common/owner_file.h"

namespace framesqueeze {

bool wantsDisplay(std::span<const std::string_view> args) {
  for (auto arg : args)
    if (arg == "--display") return true;
  return false;
}

std::optional<uint32_t> locateDisplay(platform::WindowList& windows) {
  auto frontmost = windows.frontmostProcessId();
  if (!frontmost) return std::nullopt;
  auto list = windows.onScreenWindows();
  if (!list) return std::nullopt;
  for (const auto& window : *list) {
    if (!window.ownerPid || *window.ownerPid < std::numeric_limits<int32_t>::min() ||
        *window.ownerPid > std::numeric_limits<int32_t>::max() || *window.ownerPid != *frontmost)
      continue;
    if (!window.layer || *window.layer != 0) continue;
    if (!window.bounds) continue;
    auto displays = windows.displaysWithRect(*window.bounds, maxDisplayCandidates);
    // A window that meets no display does not end the search; the next one is tried.
    if (!displays || displays->empty()) continue;
    size_t count = std::min(displays->size(), maxDisplayCandidates);
    uint32_t chosen = (*displays)[0];
    for (size_t i = 1; i < count; ++i) {
      uint32_t candidate = (*displays)[i];
      double chosenArea = window.bounds->overlapArea(windows.displayBounds(chosen));
      double candidateArea = window.bounds->overlapArea(windows.displayBounds(candidate));
      // Strictly greater keeps the earlier display on a tie: areas 500, 800, 800 choose the
      // second.
      if (candidateArea > chosenArea) chosen = candidate;
    }
    return chosen;
  }
  return std::nullopt;
}

void showActiveDisplay(platform::WindowList& windows, int output,
                       const common::ExitFunction& exit) {
  auto display = locateDisplay(windows);
  // Returning here keeps an empty result from being dereferenced below, even if `exit` comes back.
  if (!display) return exit(1);
  std::string line = std::to_string(*display) + "\n";
  // A failed write also ends with 1.
  exit(common::writeAllFd(output, line.data(), line.size()) ? 0 : 1);
}

}  // namespace framesqueeze
