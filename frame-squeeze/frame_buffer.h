// Memory for a whole frame that is cheap to fault in: a large frame read
// into ordinary fresh pages spends much of its time in page faults, so the
// buffer asks for transparent huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace framesqueeze {

class FrameBuffer {
 public:
  // Nothing when the memory cannot be had.
  static std::unique_ptr<FrameBuffer> allocate(size_t size);
  ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  // Gives the memory past the first `keep` bytes back to the system; it
  // reads as zeros afterwards.
  void release(size_t keep);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  FrameBuffer(uint8_t* data, size_t size, size_t mapped)
      : data_(data), size_(size), mapped_(mapped) {}
  uint8_t* data_;
  size_t size_;
  size_t mapped_;
};

}  // namespace framesqueeze
