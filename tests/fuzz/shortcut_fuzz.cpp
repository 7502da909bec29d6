/*
 * Runs grab::accelerator on arbitrary text, against a key table that is built once and then
 * reused.
 */
#include <cstddef>
#include <cstdint>
#include <string>

#include "grab-agent/shortcut.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto keys = grab::keyTable();
  grab::accelerator(std::string(reinterpret_cast<const char*>(data), size), keys);
  return 0;
}
