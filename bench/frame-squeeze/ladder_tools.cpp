// Reference programs for the benchmark, each reading one raw frame from
// standard input:
//   ladder_tools where W H                 prints "STEP QUALITY WIDTH HEIGHT SIZE" of
//                                          the plain ladder's answer
//   ladder_tools floor W H STEP QUALITY    the floor: read the frame, make the
//                                          STEP reductions, encode once at QUALITY
//                                          (0..4 into the quality ladder)
//   ladder_tools naive W H                 the plain ladder's JPEG
//   ladder_tools read W H                  only reads the frame (huge pages)
//   ladder_tools read-plain W H            only reads it, into ordinary pages
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/owner_file.h"
#include "frame-squeeze/dct_plane.h"
#include "frame-squeeze/frame_buffer.h"
#include "frame-squeeze/jpeg_encoder.h"
#include "frame-squeeze/quality_walk.h"
#include "frame-squeeze/reduction.h"
#include "tests/unit/frame-squeeze/naive_ladder.h"

using namespace framesqueeze;

namespace {

// Read the way the tool reads: into memory that faults in cheaply.
std::unique_ptr<FrameBuffer> readFrame(size_t size) {
  // As the tool does: a larger pipe means fewer wake-ups on both sides.
  fcntl(0, F_SETPIPE_SZ, 1 << 20);
  auto buffer = FrameBuffer::allocate(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(0, buffer->data() + got, size - got);
    if (n <= 0) return nullptr;
    got += size_t(n);
  }
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string mode = argv[1];
  uint32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (mode == "read-smallpipe") {
    auto buffer = FrameBuffer::allocate(size_t{width} * height * 4);
    size_t size = buffer->size(), got = 0;
    while (got < size) {
      ssize_t n = read(0, buffer->data() + got, size - got);
      if (n <= 0) return 1;
      got += size_t(n);
    }
    return 0;
  }
  if (mode == "read-plain") {
    size_t size = size_t{width} * height * 4, got = 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    while (got < size) {
      ssize_t n = read(0, buffer.get() + got, size - got);
      if (n <= 0) return 1;
      got += size_t(n);
    }
    return buffer[size / 2] == 1 ? 3 : 0;
  }
  auto bytes = readFrame(size_t{width} * height * 4);
  if (!bytes) return 1;
  FrameView frame{bytes->data(), width, height};
  if (mode == "read") return bytes->data()[bytes->size() / 2] == 1 ? 3 : 0;
  if (mode == "where" || mode == "naive") {
    auto result = testing::naiveLadder(frame, 800 * 1024);
    if (!result) return 1;
    if (mode == "naive")
      return common::writeAllFd(1, result->jpeg.data(), result->jpeg.size()) ? 0 : 1;
    std::printf("%d %d %u %u %zu\n", result->step, result->qualityIndex, result->width,
                result->height, result->jpeg.size());
    return 0;
  }
  if (mode == "same") {
    // Every quality at the frame's size and its first reductions, from
    // pixels and from the coefficient plane: prints how many differ.
    int differ = 0, steps = argc > 4 ? std::atoi(argv[4]) : 3;
    std::unique_ptr<FrameBuffer> reduced;
    auto encoder = JpegEncoder::create(64 << 20);
    for (int s = 0; s < steps; ++s) {
      if (s > 0) {
        uint32_t w = reducedLength(frame.width), h = reducedLength(frame.height);
        auto next = FrameBuffer::allocate(size_t{w} * h * 4);
        reduceFrame(frame, next->data(), w, h);
        reduced = std::move(next);
        frame = {reduced->data(), w, h};
      }
      auto plane = DctPlane::create(frame);
      for (double q : qualityLadder) {
        auto naive = testing::naiveEncode(frame, encoderQuality(q));
        if (encoder->encode(*plane, encoderQuality(q)) != EncodeOutcome::fits) return 1;
        auto ours = encoder->output();
        bool same =
            ours.size() == naive.size() && std::equal(ours.begin(), ours.end(), naive.begin());
        if (!same) {
          ++differ;
          std::printf("%ux%u q%d: %zu against %zu bytes\n", frame.width, frame.height,
                      encoderQuality(q), ours.size(), naive.size());
        }
      }
    }
    std::printf("%d differ\n", differ);
    return differ ? 1 : 0;
  }
  if (mode == "floor" && argc == 6) {
    int steps = std::atoi(argv[4]), quality = std::atoi(argv[5]);
    std::unique_ptr<FrameBuffer> reduced;
    for (int s = 0; s < steps; ++s) {
      uint32_t w = reducedLength(frame.width), h = reducedLength(frame.height);
      if (!reduced) reduced = FrameBuffer::allocate(size_t{w} * h * 4);
      reduceFrame(frame, reduced->data(), w, h);
      frame = {reduced->data(), w, h};
    }
    auto encoder = JpegEncoder::create(64 << 20);
    if (encoder->encode(frame, encoderQuality(qualityLadder[quality])) != EncodeOutcome::fits)
      return 1;
    auto jpeg = encoder->output();
    return common::writeAllFd(1, jpeg.data(), jpeg.size()) ? 0 : 1;
  }
  return 2;
}
