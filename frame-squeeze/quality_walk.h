// The quality ladder at one frame size, walked on several threads at once.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "frame-squeeze/entropy_count.h"
#include "frame-squeeze/frame.h"
#include "frame-squeeze/jpeg_encoder.h"

namespace framesqueeze {

// Lossy-compression qualities from best to smallest, tried in this order.
constexpr double qualityLadder[] = {0.8, 0.65, 0.5, 0.35, 0.2};
constexpr int qualityCount = 5;

// The encoder's own scale is 100 × the fraction.
inline int encoderQuality(double quality) { return static_cast<int>(std::lround(quality * 100)); }

// From pixels, each thread takes the next untried quality in ladder order.
// A later quality is started before the earlier ones have ended (on another
// core) only when it is likely to be needed: an earlier one has already
// failed, or its output so far points past the limit.
//
// From a coefficient plane, a quality that is likely too large is not
// encoded but counted: the exact number of its entropy-coded bits, band by
// band on every thread at once, until it passes the limit (which proves the
// file too large, headers and stuffing only adding to it) or the plane ends.
// One far enough above the limit takes a cheaper lower bound instead of the
// exact count when the bands counted first show that it passes the limit
// sooner in instructions; bounds and counts of different bands add up.
// The first quality is encoded straight away; counting starts when its
// output so far points past the limit (at once for a reduced size, whose
// larger size failed): early in the frame the encode is stopped and its
// quality counted, later it goes on and the next quality is counted. Once a
// sixteenth of the bands is counted, a quality that still looks too large
// brings the next into counting, and one that clearly looks like it fits
// is no longer counted. A quality is encoded when every earlier one has
// failed or is being counted and looks too large, and it is not being
// counted itself (or its count ended within the limit); the other thread
// meanwhile counts, or transforms bands ahead of the encode.
//
// Either way a quality that fits is accepted only once every earlier
// quality has been seen not to fit, which makes the answer exactly the one
// of trying them one by one.
class QualityWalk {
 public:
  // One thread per encoder. With a plane, every quality is counted and
  // encoded from its coefficients (which wait for the rows themselves);
  // without one,
  // from the frame's pixels, and rowsReady may be empty when the whole
  // frame is there already. With likelyTooLarge (every quality of the
  // previous, larger size failed) the first two qualities start together.
  QualityWalk(const FrameView& frame, DctPlane* plane, std::span<JpegEncoder* const> encoders,
              JpegEncoder::RowGate rowsReady = {}, bool likelyTooLarge = false);
  ~QualityWalk();
  QualityWalk(const QualityWalk&) = delete;
  QualityWalk& operator=(const QualityWalk&) = delete;

  void start();
  // Makes every running encode stop soon; finish() then finds nothing.
  void abandon();
  // Waits for the walk (running on this thread the share of any encoder
  // whose thread could not be started) and returns the encoder holding the
  // first quality that fits, or nullptr.
  JpegEncoder* finish();

 private:
  void work(size_t slot);
  void workFromPixels(size_t slot);
  void workFromPlane(size_t slot);
  // The next quality this thread may start, or -1 when there is none.
  int claim();
  // Lets qualities below `limit` start.
  void allow(int limit);

  FrameView frame_;
  DctPlane* plane_;
  std::vector<JpegEncoder*> encoders_;
  JpegEncoder::RowGate rowsReady_;
  std::vector<std::thread> threads_;
  std::vector<int> held_;  // the quality each encoder's output holds, or -1
  std::atomic<int> next_{0};
  std::atomic<int> allowed_{1};
  std::atomic<int> firstFit_{qualityCount};
  std::atomic<bool> abandoned_{false};

  // The plane's walk, shared by its threads under `mutex_`.
  struct Counting;
  std::unique_ptr<Counting> counting_;
  std::atomic<uint32_t> failed_{0};  // qualities known not to fit, one bit each
};

}  // namespace framesqueeze
