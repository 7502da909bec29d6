// Size steps: each reduction keeps 0.75 of the current width and height.
#pragma once

#include <cstdint>

#include "frame-squeeze/frame.h"

namespace framesqueeze {

// length × 0.75 truncated towards zero, and at least 1.
uint32_t reducedLength(uint32_t length);

// Scales the whole frame to width × height (each no larger than the
// source's) with an area filter: every output pixel is the average of the
// source area it covers, on the premultiplied values. The destination rows
// are width × 4 bytes; it may be the source's own memory, since every output
// row lands on bytes whose source rows have already been read.
void reduceFrame(const FrameView& source, uint8_t* destination, uint32_t width, uint32_t height);

// Output rows firstRow to endRow (exclusive) of the same, the first of them
// at `destination`: the same bytes as the whole frame's rows, so that parts
// can be made on several threads.
void reduceRows(const FrameView& source, uint8_t* destination, uint32_t width, uint32_t height,
                uint32_t firstRow, uint32_t endRow);

}  // namespace framesqueeze
