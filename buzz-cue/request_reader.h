// Haptic requests from standard input, on a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "buzz-cue/requests.h"
#include "common/main_queue.h"
#include "common/stdin_lines.h"

namespace buzz {

// Requests read but not yet played: a tap is wanted now, so a flood beyond
// this short backlog is dropped instead of queued (two million lines took
// 970 MiB and held up the availability line for a minute).
constexpr size_t kRequestBacklog = 16;

// Each request goes to the main queue while fewer than `backlog` wait there;
// the end of input runs `onEnd` at once on the reader's own thread, so it
// never waits behind queued requests or a main thread blocked in a write to
// a full standard output.
class RequestReader {
 public:
  RequestReader(common::MainQueue& queue, std::function<void(const HapticRequest&)> play,
                std::function<void()> onEnd, size_t backlog = kRequestBacklog);

  // Starts the thread; the reader must live as long as the process.
  void start(int fd);

  // What the thread does with what it reads (exposed for tests).
  void feed(std::string_view data);
  void finish();

 private:
  void line(const std::string& text);

  common::MainQueue& queue_;
  std::function<void(const HapticRequest&)> play_;
  std::function<void()> onEnd_;
  size_t backlog_;
  std::atomic<size_t> waiting_{0};
  common::LineSplitter splitter_;
};

}  // namespace buzz
