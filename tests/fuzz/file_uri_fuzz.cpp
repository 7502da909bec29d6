#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "grab-agent/file_uri.h"

// A URI handed over by the screenshot portal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = grab::fileUriPath(std::string_view(reinterpret_cast<const char*>(data), size));
  // A path comes out absolute, never longer than the URI and without NUL.
  if (path && (path->empty() || (*path)[0] != '/' || path->size() > size ||
               path->find('\0') != std::string::npos))
    std::abort();
  return 0;
}
