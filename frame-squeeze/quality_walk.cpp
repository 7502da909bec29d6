#include "frame-squeeze/quality_walk.h"

#include <system_error>

namespace framesqueeze {

QualityWalk::QualityWalk(const FrameView& frame, std::span<JpegEncoder* const> encoders,
                         JpegEncoder::RowGate rowsReady)
    : frame_(frame),
      encoders_(encoders.begin(), encoders.end()),
      rowsReady_(std::move(rowsReady)),
      held_(encoders.size(), -1) {}

QualityWalk::~QualityWalk() {
  abandon();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void QualityWalk::start() {
  threads_.resize(encoders_.size());
  for (size_t slot = 0; slot < encoders_.size(); ++slot) {
    try {
      threads_[slot] = std::thread([this, slot] { work(slot); });
    } catch (const std::system_error&) {
      // finish() does this share on its own thread.
    }
  }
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

void QualityWalk::work(size_t slot) {
  JpegEncoder& encoder = *encoders_[slot];
  for (;;) {
    int index = next_.fetch_add(1);
    if (index >= firstFit_.load() || abandoned_.load()) return;
    JpegEncoder::KeepGoing keepGoing = [this, index] {
      return !abandoned_.load(std::memory_order_relaxed) &&
             index < firstFit_.load(std::memory_order_relaxed);
    };
    auto outcome = encoder.encode(frame_, encoderQuality(qualityLadder[index]), rowsReady_,
                                  keepGoing);
    if (outcome == EncodeOutcome::fits) {
      held_[slot] = index;
      int current = firstFit_.load();
      while (index < current && !firstFit_.compare_exchange_weak(current, index)) {
      }
      // Every quality after this one is of no more use; this encoder's
      // output must stay as it is.
      return;
    }
  }
}

}  // namespace framesqueeze
