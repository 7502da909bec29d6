// libjpeg error handling for decoders: errors jump back to the caller, no
// message is ever printed, and data that ends early is an error rather than
// the grey rest libjpeg would otherwise make up.
#pragma once

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

namespace common {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Installs the handlers on the decompressor; call setjmp(errors.jump) next.
void useJpegErrors(jpeg_decompress_struct& info, JpegErrors& errors);

}  // namespace common
