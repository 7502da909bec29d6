#include "paste-watch/classify.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/pasteboard.h"

namespace pastewatch {
namespace {

constexpr std::string_view kChromiumSourceUrl = "org.chromium.source-url";
constexpr std::string_view kMarker = "dev.velmora.clipboard-image";
constexpr std::string_view kPasteboardSource = "com.apple.pasteboard.source";
constexpr std::string_view kScreenCapture = "com.apple.screencapture";
constexpr std::string_view kScreenCapturePrefix = "com.apple.screencapture.";

bool companion(const std::string& type) {
  return imageTypes().count(type) > 0 || type == kPasteboardSource || type == kScreenCapture ||
         type.starts_with(kScreenCapturePrefix);
}

}  // namespace

const std::set<std::string>& imageTypes() {
  static const std::set<std::string> types{platform::kPngType, platform::kTiffType};
  return types;
}

bool screenshotTypes(const std::set<std::string>& types) {
  // The browser's and our own marker are tested first, by name.
  if (types.count(std::string(kChromiumSourceUrl))) return false;
  if (types.count(std::string(kMarker))) return false;
  bool anyImage = false;
  for (const auto& type : types) anyImage = anyImage || imageTypes().count(type) > 0;
  if (!anyImage) return false;
  for (const auto& type : types) {
    if (!companion(type)) return false;
  }
  return true;
}

int classifyTypes(std::span<const std::string> identifiers) {
  std::set<std::string> types(identifiers.begin(), identifiers.end());
  std::string_view answer = screenshotTypes(types) ? "true\n" : "false\n";
  ssize_t n;
  do {
    n = ::write(STDOUT_FILENO, answer.data(), answer.size());
  } while (n < 0 && errno == EINTR);
  return 0;
}

}  // namespace pastewatch
