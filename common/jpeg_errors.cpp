#include "common/jpeg_errors.h"

#include <jerror.h>

namespace common {
namespace {

[[noreturn]] void fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void warn(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) fail(info);
}

void quiet(j_common_ptr) {}

}  // namespace

void useJpegErrors(jpeg_decompress_struct& info, JpegErrors& errors) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = fail;
  errors.manager.emit_message = warn;
  errors.manager.output_message = quiet;
}

}  // namespace common
