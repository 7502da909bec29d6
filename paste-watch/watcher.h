// The long-running mode: polls the pasteboard and saves each screenshot that
// arrives there as an owner-only PNG in the folder, reporting its name.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/event_line.h"
#include "common/main_queue.h"
#include "platform/pasteboard.h"

namespace pastewatch {

using namespace std::chrono_literals;

inline constexpr auto kInterval = 350ms;
inline constexpr int64_t kMaxBytes = 8'388'608;

// Each side 16..16,000 pixels and at most 40,000,000 pixels in all.
bool withinBounds(uint64_t width, uint64_t height);

// The folder argument as an absolute path: a relative one is taken relative
// to cwd, the working directory at start.
std::string absoluteDirectory(const std::string& argument, const std::string& cwd);

class PasteWatch {
 public:
  using Emit = std::function<void(const common::Record&)>;

  // Reads the change count now: what is on the pasteboard already is never saved.
  PasteWatch(platform::Pasteboard& pasteboard, std::string directory,
             Emit emit = common::emitBytes);

  // Polls every kInterval on the queue; missed firings are not queued.
  void start(common::MainQueue& queue);

  // One tick: every refusal ends it silently.
  void inspectChange();

  int64_t lastCount() const { return last; }

 private:
  // Enough of a data block to tell whether the next one is the same.
  struct Fingerprint {
    size_t size = 0;
    size_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
  };

  platform::Pasteboard& pasteboard;
  std::string directory;
  int64_t last;
  const int64_t maxBytes = kMaxBytes;
  common::MainQueue::Timer timer;
  Emit emit;
  // The image data read most recently, whatever became of it.
  std::optional<Fingerprint> lastImage;
};

}  // namespace pastewatch
