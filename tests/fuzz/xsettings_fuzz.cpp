/*
 * Hands arbitrary bytes to the XSETTINGS parser and ignores what it returns.
 */
#include <cstddef>
#include <cstdint>

#include "platform/x11/xsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::x11::parseXSettings({data, size});
  return 0;
}
