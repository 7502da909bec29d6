// Any stream of kernel events, on a device with any capabilities, gives
// counts that are whole and positive, and never anything undefined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/linux/evdev_activity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::linux_desktop::ActivityFrames::Device device;
  device.hiResWheel = data[0] & 1;
  device.hiResHWheel = data[0] & 2;
  device.touch = data[0] & 4;
  device.touching = data[0] & 8;
  platform::linux_desktop::ActivityFrames frames(device);
  auto emit = [](uint32_t, int64_t times) {
    if (times <= 0) std::abort();
  };
  // Each event: type, code, value and whether it restores state (9 bytes).
  for (size_t at = 1; at + 9 <= size; at += 9) {
    uint16_t type, code;
    int32_t value;
    std::memcpy(&type, data + at, 2);
    std::memcpy(&code, data + at + 2, 2);
    std::memcpy(&value, data + at + 4, 4);
    frames.feed(type % 8, code, value, data[at + 8] & 1, emit);
  }
  return 0;
}
