// The part of a JPEG encode that does not depend on the quality: colour
// conversion to YCbCr, 2×2 chroma averaging and the forward DCT, made once
// per frame size and shared by the encodes of every quality. The arithmetic
// is the encoder's own (its fixed-point colour tables, its bias pattern for
// the averaging, its accurate integer DCT), so quantising these
// coefficients gives exactly the blocks the encoder would make from the
// pixels; the identity tests hold it to that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "frame-squeeze/frame.h"
#include "frame-squeeze/frame_buffer.h"

namespace framesqueeze {

class DctPlane {
 public:
  // Blocks until the first `rows` rows of the frame can be read; false
  // means they never will.
  using RowGate = std::function<bool(uint32_t rows)>;

  static constexpr int componentCount = 3;
  // Rows of pixels per band: one row of 4:2:0 MCUs.
  static constexpr uint32_t bandRows = 16;

  // Bytes a plane for a width × height frame takes.
  static size_t bytesFor(uint32_t width, uint32_t height);
  // Nothing when the memory cannot be had.
  static std::unique_ptr<DctPlane> create(const FrameView& frame, RowGate rowsReady = {});

  // Makes sure the band of MCU row `band` is transformed, doing it on this
  // thread unless another thread is already at it; false when the frame's
  // rows never arrive. Safe from several threads at once.
  bool ensureBand(uint32_t band);

  uint32_t bands() const { return bands_; }
  uint32_t width() const { return frame_.width; }
  uint32_t height() const { return frame_.height; }
  // Blocks per row of the component, rounded up to whole MCUs.
  uint32_t blocksWide(int component) const { return component == 0 ? lumaWide_ : chromaWide_; }
  // The 64 unquantised coefficients (natural order, scaled by 8 as the
  // encoder keeps them) of one block.
  const int16_t* block(int component, uint32_t blockRow, uint32_t blockColumn) const {
    return planes_[component] + (size_t{blockRow} * blocksWide(component) + blockColumn) * 64;
  }

 private:
  DctPlane(const FrameView& frame, RowGate rowsReady, std::unique_ptr<FrameBuffer> memory);
  void transformBand(uint32_t band);

  FrameView frame_;
  RowGate rowsReady_;
  std::unique_ptr<FrameBuffer> memory_;
  uint32_t bands_;
  uint32_t lumaWide_, chromaWide_;
  int16_t* planes_[componentCount];
  enum : uint8_t { todo, working, done, failed };
  std::unique_ptr<std::atomic<uint8_t>[]> state_;
};

}  // namespace framesqueeze
