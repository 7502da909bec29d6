// Writes the image bombs that validate_bombs.sh hands to grab-agent --validate.
#include <cstdio>
#include <string>

#include "tests/support/image_bombs.h"

// Writes seven image files into the directory given as the sole argument, using the test-support
// writers. The && chain stops at the first writer that fails, so the files after it are not made
// and the exit status is 1.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  using namespace testsupport;
  bool ok = writeSingleStripTiff(dir + "/strip-8192.tif", 8192, 8192) &&
            writeInterlacedPng(dir + "/interlaced-16000.png", 16000, 16000) &&
            writeProgressiveJpeg(dir + "/progressive-16384.jpg", 16384, 16384, true) &&
            writeProgressiveJpeg(dir + "/progressive-8192.jpg", 8192, 8192, true) &&
            writeInterlacedPng(dir + "/interlaced-8192.png", 8192, 8192, 1024) &&
            writeSingleStripTiff(dir + "/strip-8192-bars.tif", 8192, 8192, 1024) &&
            writeSparseAfterPng(dir + "/sparse-1.9g.png", uint64_t{1900} << 20);
  return ok ? 0 : 1;
}
