#pragma once

#include <string>
#include <vector>

#include "platform/system_sound.h"

namespace platform::linux_desktop {

// Event sounds of the freedesktop sound theme, played through libcanberra on
// a thread of their own: loading the library and reaching the sound server
// can take long enough to hold up the flash, and a server that does not
// answer must not hold up the end of the process.
class CanberraSounds : public SystemSounds {
 public:
  uint32_t create(const std::string& event) override;
  void play(uint32_t sound) override;

 private:
  std::vector<std::string> events_;  // sound n is events_[n - 1]
};

}  // namespace platform::linux_desktop
