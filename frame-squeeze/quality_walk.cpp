#include "frame-squeeze/quality_walk.h"

#include <climits>
#include <exception>
#include <system_error>

namespace framesqueeze {
namespace {

// A running encode whose output, extrapolated over the whole frame, passes
// this share of the limit makes the next quality worth starting.
constexpr double speculateAbove = 0.85;
// ...once it has seen at least this many rows in 32 of the frame.
constexpr uint64_t judgeAfter = 1;

}  // namespace

QualityWalk::QualityWalk(const FrameView& frame, DctPlane* plane,
                         std::span<JpegEncoder* const> encoders, JpegEncoder::RowGate rowsReady,
                         bool likelyTooLarge)
    : frame_(frame),
      plane_(plane),
      encoders_(encoders.begin(), encoders.end()),
      rowsReady_(std::move(rowsReady)),
      held_(encoders.size(), -1),
      allowed_(likelyTooLarge ? 2 : 1) {}

QualityWalk::~QualityWalk() {
  abandon();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void QualityWalk::start() {
  threads_.resize(encoders_.size());
  for (size_t slot = 0; slot < encoders_.size(); ++slot) {
    try {
      threads_[slot] = std::thread([this, slot] {
        try {
          work(slot);
        } catch (const std::exception&) {
          // Nothing may escape a thread; the walk then finds nothing.
          abandon();
        }
      });
    } catch (const std::system_error&) {
      // finish() does this share on its own thread.
    }
  }
}

void QualityWalk::abandon() {
  abandoned_.store(true);
  allow(INT_MAX);
}

JpegEncoder* QualityWalk::finish() {
  for (size_t slot = 0; slot < threads_.size(); ++slot) {
    if (threads_[slot].joinable())
      threads_[slot].join();
    else
      work(slot);
  }
  int found = firstFit_.load();
  if (abandoned_.load() || found >= qualityCount) return nullptr;
  for (size_t slot = 0; slot < encoders_.size(); ++slot)
    if (held_[slot] == found) return encoders_[slot];
  return nullptr;
}

void QualityWalk::allow(int limit) {
  int current = allowed_.load();
  while (current < limit && !allowed_.compare_exchange_weak(current, limit)) {
  }
  allowed_.notify_all();
}

int QualityWalk::claim() {
  for (;;) {
    int index = next_.load();
    if (index >= qualityCount || index >= firstFit_.load() || abandoned_.load()) return -1;
    int allowed = allowed_.load();
    if (index < allowed) {
      if (next_.compare_exchange_weak(index, index + 1)) return index;
      continue;
    }
    // Every quality that has been started ends by raising the allowance
    // (or by fitting, which raises it to the top), so this wait ends.
    allowed_.wait(allowed);
  }
}

void QualityWalk::work(size_t slot) {
  JpegEncoder& encoder = *encoders_[slot];
  const uint64_t height = frame_.height;
  for (int index; (index = claim()) >= 0;) {
    JpegEncoder::KeepGoing keepGoing = [this, index, height, &encoder](uint32_t rows,
                                                                       size_t bytes) {
      if (abandoned_.load(std::memory_order_relaxed) ||
          index >= firstFit_.load(std::memory_order_relaxed))
        return false;
      if (rows * 32 >= height * judgeAfter &&
          double(bytes) * double(height) > speculateAbove * double(encoder.maxBytes()) * rows)
        allow(index + 2);
      return true;
    };
    const int quality = encoderQuality(qualityLadder[index]);
    auto outcome = plane_ ? encoder.encode(*plane_, quality, keepGoing)
                          : encoder.encode(frame_, quality, rowsReady_, keepGoing);
    if (outcome == EncodeOutcome::fits) {
      held_[slot] = index;
      int current = firstFit_.load();
      while (index < current && !firstFit_.compare_exchange_weak(current, index)) {
      }
      // No later quality is of use any more; waiting threads leave.
      allow(INT_MAX);
      return;
    }
    // Too large: the next quality is due, and the one after it likely.
    allow(index + 2);
  }
}

}  // namespace framesqueeze
