// The desktop's own event sounds.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class SystemSounds {
 public:
  virtual ~SystemSounds() = default;

  // A sound for an event of the desktop's sound theme ("screen-capture");
  // 0 when none can be made.
  virtual uint32_t create(const std::string& event) = 0;

  // Starts the sound and returns at once: it never waits for the sound
  // server. A theme without the sound, or no server, plays nothing.
  virtual void play(uint32_t sound) = 0;
};

}  // namespace platform
