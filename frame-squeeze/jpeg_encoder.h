// One reusable JPEG encoder with its own bounded output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "frame-squeeze/dct_plane.h"
#include "frame-squeeze/entropy_count.h"
#include "frame-squeeze/frame.h"

namespace framesqueeze {

enum class EncodeOutcome {
  fits,      // the whole file is in output(), at most maxBytes long
  tooLarge,  // the file passed maxBytes, or the encoder failed
  stopped,   // the caller asked to stop
};

class JpegEncoder {
 public:
  // Blocks until the first `rows` rows of the frame can be read; false
  // stops the encode.
  using RowGate = std::function<bool(uint32_t rows)>;
  // Asked after every band of rows with the rows done and the output so
  // far; false stops the encode.
  using KeepGoing = std::function<bool(uint32_t rowsDone, size_t outputBytes)>;

  // Nothing when the encoder cannot be made.
  static std::unique_ptr<JpegEncoder> create(size_t maxBytes);
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Baseline JPEG, 4:2:0, accurate integer DCT and the standard Huffman
  // tables (the encoder's defaults) at quality 1..100. An encode is given up
  // the moment its output passes maxBytes.
  EncodeOutcome encode(const FrameView& frame, int quality, const RowGate& rowsReady = {},
                       const KeepGoing& keepGoing = {});

  // The same file from the plane's coefficients: only quantisation and
  // entropy coding happen here. keepGoing is asked before every MCU row
  // after the first.
  EncodeOutcome encode(DctPlane& plane, int quality, const KeepGoing& keepGoing = {});

  // The quantisation and Huffman tables an encode of a width × height
  // plane at this quality would use; false when such an encode would not
  // be a single sequential scan of the plane's layout with fixed tables.
  bool tables(uint32_t width, uint32_t height, int quality, QualityTables& out);

  // The file of the last encode that fit.
  std::span<const uint8_t> output() const { return {buffer_.get(), outputSize_}; }
  size_t maxBytes() const { return maxBytes_; }

 private:
  struct State;
  JpegEncoder(std::unique_ptr<State> state, size_t maxBytes);
  std::unique_ptr<State> state_;
  size_t maxBytes_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t outputSize_ = 0;
};

}  // namespace framesqueeze
