// paste-stamp: puts an image on the general pasteboard as one item that
// carries the marker type, so the pasteboard watcher leaves it alone; the
// probe mode round-trips such an item through a private pasteboard.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pasteboard_writer.h"

namespace pastestamp {

inline constexpr const char* kMarkerType = "dev.velmora.clipboard-image";
inline constexpr const char* kProbePrefix = "dev.velmora.paste-stamp-probe.";
inline constexpr const char* kProbeFilePath = "/fixture/Screenshot.png";
// The largest image file offered; a bigger one is refused as unreadable.
inline constexpr size_t kMaxFileBytes = 256u << 20;
// The most the probe reads back for one representation.
inline constexpr size_t kMaxProbeBytes = 1u << 20;

class PasteStamp {
 public:
  // cwd is the working directory that a relative image path starts from.
  PasteStamp(platform::PasteboardWriter& writer, std::ostream& out, std::string cwd)
      : writer_(writer), out_(out), cwd_(std::move(cwd)) {}

  // Runs one invocation (arguments without the program name); returns the
  // exit status.
  int run(const std::vector<std::string>& args);

  bool probe = false;
  std::string pasteboard;
  std::string token;
  std::string marker;
  std::vector<uint8_t> png;
  std::vector<platform::Representation> item;
  std::string fileURL;

 private:
  bool readBack();

  platform::PasteboardWriter& writer_;
  std::ostream& out_;
  std::string cwd_;
};

}  // namespace pastestamp
