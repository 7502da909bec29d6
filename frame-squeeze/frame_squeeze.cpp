#include "frame-squeeze/frame_squeeze.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "common/owner_file.h"
#include "frame-squeeze/arguments.h"
#include "frame-squeeze/jpeg_encoder.h"
#include "frame-squeeze/quality_walk.h"
#include "frame-squeeze/reduction.h"

namespace framesqueeze {
namespace {

// Reads are published to the encoders in pieces of this size.
constexpr size_t readPiece = size_t{1} << 20;
// Memory the coefficient plane may take besides the frame (a 3840 × 2160
// frame needs 25 MB); larger frames are encoded from their pixels at every
// quality, which costs time but no memory.
constexpr size_t planeBudget = size_t{28} << 20;

}  // namespace

void FrameSqueeze::run(std::span<const std::string_view> args) {
  int status = 1;
  try {
    status = squeeze(args);
  } catch (const std::exception&) {
    // Out of memory on the way: a failure like any other, and silent.
  }
  exit_(status);
}

int FrameSqueeze::squeeze(std::span<const std::string_view> args) {
  auto size = parseFrameSize(args);
  if (!size) return 1;
  const size_t expected = size_t{size->width} * size->height * 4;
  bytes = FrameBuffer::allocate(expected);
  if (!bytes) return 1;
  frame = {bytes->data(), size->width, size->height};

  std::vector<std::unique_ptr<JpegEncoder>> owned;
  std::vector<JpegEncoder*> encoders;
  for (unsigned i = 0; i < std::max(1u, encodingThreads); ++i) {
    owned.push_back(JpegEncoder::create(maxBytes));
    if (!owned.back()) return 1;
    encoders.push_back(owned.back().get());
  }

  // The first size's encodes start on the rows as they arrive.
  JpegEncoder* found = nullptr;
  {
    auto rowsReady = [this](uint32_t rows) { return waitForRows(rows); };
    auto plane = makePlane(rowsReady);
    QualityWalk walk(frame, plane.get(), encoders, rowsReady);
    walk.start();
    bool complete = readInput(expected);
    if (!complete) walk.abandon();
    found = walk.finish();
    if (!complete) return 1;
  }
  for (int step = 1; !found && step < sizeSteps; ++step) {
    if (!reduce()) return 1;
    auto plane = makePlane({});
    QualityWalk walk(frame, plane.get(), encoders, {}, true);
    walk.start();
    found = walk.finish();
  }
  if (!found) return 1;
  auto jpeg = found->output();
  return common::writeAllFd(output_, jpeg.data(), jpeg.size()) ? 0 : 1;
}

std::unique_ptr<DctPlane> FrameSqueeze::makePlane(DctPlane::RowGate rowsReady) {
  // The colour conversion and DCT do not depend on the quality: done once
  // per size, they leave only quantisation and entropy coding to each
  // quality. Without a plane the encodes work from the pixels.
  if (!useCoefficients || DctPlane::bytesFor(frame.width, frame.height) > planeBudget)
    return nullptr;
  return DctPlane::create(frame, std::move(rowsReady));
}

bool FrameSqueeze::readInput(size_t expected) {
  // A larger pipe means fewer wake-ups of the writer and of this reader.
  fcntl(input_, F_SETPIPE_SZ, static_cast<int>(readPiece));
  size_t got = 0;
  bool complete = false;
  for (;;) {
    if (got == expected) {
      // The frame is complete only if the input ends here; one more byte
      // is enough to refuse it, so an endless input cannot keep us reading.
      uint8_t extra;
      ssize_t n = ::read(input_, &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      complete = n == 0;
      break;
    }
    ssize_t n = ::read(input_, bytes->data() + got, std::min(readPiece, expected - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    inputProgress_.store(got, std::memory_order_release);
    inputProgress_.notify_all();
  }
  if (!complete) {
    inputProgress_.store(inputFailed, std::memory_order_release);
    inputProgress_.notify_all();
  }
  return complete;
}

bool FrameSqueeze::waitForRows(uint32_t rows) {
  const uint64_t needed = uint64_t{rows} * frame.rowBytes();
  for (;;) {
    uint64_t have = inputProgress_.load(std::memory_order_acquire);
    if (have == inputFailed) return false;
    if (have >= needed) return true;
    inputProgress_.wait(have, std::memory_order_acquire);
  }
}

bool FrameSqueeze::reduce() {
  uint32_t width = reducedLength(frame.width), height = reducedLength(frame.height);
  // In place: each reduction is smaller than the frame it replaces, and no
  // encode of the larger frame is running any more. The input is not needed
  // once it has been reduced, so memory never grows past the input frame
  // (besides the lower half below, when a second thread makes it: into
  // memory of its own, since its rows would land on source rows the upper
  // half still reads; the upper half's rows land only on rows above the
  // lower half's source).
  const uint32_t split = height / 2;
  // Not zeroed: every byte is written by the reduction.
  std::unique_ptr<uint8_t[]> lower;
  const size_t lowerBytes = size_t{height - split} * width * 4;
  std::thread helper;
  if (encodingThreads > 1 && split > 0) {
    try {
      lower = std::make_unique_for_overwrite<uint8_t[]>(lowerBytes);
      helper = std::thread([&] { reduceRows(frame, lower.get(), width, height, split, height); });
    } catch (const std::exception&) {
      lower.reset();  // made here instead
    }
  }
  if (helper.joinable()) {
    reduceRows(frame, bytes->data(), width, height, 0, split);
    helper.join();
    std::memcpy(bytes->data() + size_t{split} * width * 4, lower.get(), lowerBytes);
  } else {
    reduceFrame(frame, bytes->data(), width, height);
  }
  frame = {bytes->data(), width, height};
  bytes->release(frame.byteCount());
  return true;
}

}  // namespace framesqueeze
