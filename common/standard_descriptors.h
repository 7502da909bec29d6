// The three standard descriptors, made sure of before anything else opens a
// file.
#pragma once

namespace common {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed.
// Otherwise the next file the tool opens (its X connection, a device) would
// take the number: input would be read from it and lines written into it.
// A closed input is then an input at its end, a closed output drops its
// lines. Call it first in main, before any library opens a descriptor.
void openClosedStandardDescriptors();

}  // namespace common
