// Image files whose header promises far more than their bytes hold: tiny on
// disk, huge once decoded. Written straight to a path, row by row, so that
// making them costs little memory.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// One strip of 8-bit RGB rows under deflate, the whole image in that strip.
// With bar > 0, black and white vertical bars bar columns wide (else all
// black).
bool writeSingleStripTiff(const std::string& path, uint32_t width, uint32_t height,
                          uint32_t bar = 0);

// A 1-bit grey Adam7-interlaced PNG, black, or in bars as above.
bool writeInterlacedPng(const std::string& path, uint32_t width, uint32_t height, uint32_t bar = 0);

// A progressive JPEG of bars (as above) whose every AC coefficient of every
// component comes in a scan of its own: 190 scans, where encoders write
// about ten.
bool writeManyScanJpeg(const std::string& path, uint32_t width, uint32_t height);

// A genuine progressive JPEG of the given size (three components, no
// subsampling when full is true, else 4:2:0), black or in bars as above.
// Its encoder buffers every coefficient, so a large one costs real memory
// to make.
bool writeProgressiveJpeg(const std::string& path, uint32_t width, uint32_t height,
                          bool full = false, uint32_t bar = 0);

// A small progressive JPEG whose frame header is then rewritten to claim
// width x height: the decoder sets up the whole image before it finds that
// the scans do not cover it.
bool writeClaimingProgressiveJpeg(const std::string& path, uint32_t width, uint32_t height);

// A valid 16 x 16 PNG of varied colours followed by a hole up to size bytes
// (sparse on disk); with png false, nothing but the hole.
bool writeSparseAfterPng(const std::string& path, uint64_t size, bool png = true);

}  // namespace testsupport
