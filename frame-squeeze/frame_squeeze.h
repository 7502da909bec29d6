// The re-encoding mode: one raw frame on standard input, one JPEG of at most
// maxBytes on standard output, quality lowered first and size second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/exit.h"
#include "frame-squeeze/dct_plane.h"
#include "frame-squeeze/frame.h"
#include "frame-squeeze/frame_buffer.h"

namespace framesqueeze {

constexpr size_t defaultMaxBytes = 800 * 1024;
// The frame's own size and seven reductions.
constexpr int sizeSteps = 8;

class FrameSqueeze {
 public:
  FrameSqueeze(int input, int output, common::ExitFunction exit)
      : input_(input), output_(output), exit_(std::move(exit)) {}

  // Runs the mode with the arguments after the program path and ends
  // through the exit function: 0 once the JPEG is written, 1 otherwise with
  // nothing written.
  void run(std::span<const std::string_view> args);

  // The whole of standard input; the first frame reads its pixels from it,
  // and every reduction is made in its place.
  std::unique_ptr<FrameBuffer> bytes;
  // The current image: the input frame, then each reduction in turn.
  FrameView frame;
  size_t maxBytes = defaultMaxBytes;
  // Encodes running at once; each thread works on its own quality.
  unsigned encodingThreads = 2;
  // Encode from a shared coefficient plane per size where memory allows.
  bool useCoefficients = true;

 private:
  int squeeze(std::span<const std::string_view> args);
  // Reads standard input to its end while encoders may already work on the
  // rows that have arrived; true when it held exactly `expected` bytes.
  bool readInput(size_t expected);
  bool waitForRows(uint32_t rows);
  bool reduce();
  std::unique_ptr<DctPlane> makePlane(DctPlane::RowGate rowsReady);

  int input_;
  int output_;
  common::ExitFunction exit_;
  // Bytes of input in place so far, or inputFailed.
  static constexpr uint64_t inputFailed = UINT64_MAX;
  std::atomic<uint64_t> inputProgress_{0};
};

}  // namespace framesqueeze
