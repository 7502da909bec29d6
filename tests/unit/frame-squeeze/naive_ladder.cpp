/*
 * Encodes a frame with the JPEG library and searches sizes and qualities in order for the first
 * file within a byte limit. The outer loop shrinks the previous step's frame and the inner one
 * walks the quality ladder, so a larger size at a low quality wins over a smaller size at a high
 * one.
 */
#include "tests/unit/frame-squeeze/naive_ladder.h"

#include <cstdio>
#include <cstdlib>

// After <cstdio>: the library's header uses FILE without including it.
#include <jpeglib.h>

#include "frame-squeeze/frame_squeeze.h"
#include "frame-squeeze/quality_walk.h"
#include "frame-squeeze/reduction.h"

namespace framesqueeze::testing {

std::vector<uint8_t> naiveEncode(const FrameView& frame, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A null buffer makes the library allocate and grow one itself; out and size are final only
  // after jpeg_finish_compress, and the buffer is ours to free.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = frame.width;
  cinfo.image_height = frame.height;
  cinfo.in_color_space = JCS_EXT_BGRX;
  cinfo.input_components = 4;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(frame.row(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> jpeg(out, out + size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return jpeg;
}

std::optional<NaiveResult> naiveLadder(const FrameView& input, size_t maxBytes) {
  FrameView frame = input;
  std::vector<uint8_t> reduced;
  for (int step = 0; step < sizeSteps; ++step) {
    if (step > 0) {
      uint32_t width = reducedLength(frame.width), height = reducedLength(frame.height);
      std::vector<uint8_t> next(size_t{width} * height * 4);
      reduceFrame(frame, next.data(), width, height);
      // The new pixels need their own buffer because frame still points into reduced while
      // reduceFrame reads it; only after the move is frame set anew.
      reduced = std::move(next);
      frame = {reduced.data(), width, height};
    }
    for (int q = 0; q < qualityCount; ++q) {
      auto jpeg = naiveEncode(frame, encoderQuality(qualityLadder[q]));
      if (jpeg.size() <= maxBytes)
        return NaiveResult{std::move(jpeg), step, q, frame.width, frame.height};
    }
  }
  return std::nullopt;
}

}  // namespace framesqueeze::testing
