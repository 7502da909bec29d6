#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "grab-agent/file_uri.h"

namespace {

void check(std::string_view uri) {
  auto path = grab::fileUriPath(uri);
  // A path comes out absolute, never longer than the URI and without NUL.
  if (path && (path->empty() || (*path)[0] != '/' || path->size() > uri.size() ||
               path->find('\0') != std::string::npos))
    std::abort();
}

}  // namespace

// A URI handed over by the screenshot portal; also behind the scheme, so
// that the host and path rules are reached without guessing "file://".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input);
  check("file://" + std::string(input));
  return 0;
}
