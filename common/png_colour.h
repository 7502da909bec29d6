// A PNG's colour chunks, read by every decoder that re-encodes what it read.
#pragma once

#include <png.h>

#include "common/image.h"

namespace common {

// The colour chunks, so that a re-encoding says what the stored values mean.
// sRGB implies its own gamma and primaries, which libpng then reports too.
void readColourTags(png_structp png, png_infop info, ColourTags& tags);

}  // namespace common
