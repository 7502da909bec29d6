#include "frame-squeeze/frame_buffer.h"

#include <sys/mman.h>

#include <new>

namespace framesqueeze {
namespace {

constexpr size_t hugePage = size_t{2} << 20;

size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::unique_ptr<FrameBuffer> FrameBuffer::allocate(size_t size) {
  size_t length = roundUp(size == 0 ? 1 : size, hugePage);
  // Map one huge page more than needed and trim, so the buffer starts on a
  // huge-page boundary and every part of it can be a huge page.
  void* mapping = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(mapping);
  uintptr_t aligned = roundUp(start, hugePage);
  if (aligned > start) munmap(mapping, aligned - start);
  size_t tail = start + length + hugePage - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto data = reinterpret_cast<uint8_t*>(aligned);
  // Only a hint: without huge pages the buffer still works.
  madvise(data, length, MADV_HUGEPAGE);
  auto buffer = std::unique_ptr<FrameBuffer>(new (std::nothrow) FrameBuffer(data, size, length));
  if (!buffer) munmap(data, length);
  return buffer;
}

void FrameBuffer::release(size_t keep) {
  size_t from = roundUp(keep, hugePage);
  if (from < mapped_) madvise(data_ + from, mapped_ - from, MADV_DONTNEED);
}

FrameBuffer::~FrameBuffer() { munmap(data_, mapped_); }

}  // namespace framesqueeze
