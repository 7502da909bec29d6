// The general pasteboard of a Wayland session over the data-control
// protocol: every selection event of the seat's device is a change, types come
// from the offer's MIME types, and reads through a pipe are bounded in size
// and time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/pasteboard.h"
#include "platform/wayland/data_control.h"

namespace common {
class MainQueue;
}

namespace platform::wayland {

class DataControlPasteboard : public Pasteboard {
 public:
  // Starts following the seat's clipboard at once. The owner must write each
  // further piece of its data within timeout; a whole read takes at most
  // three times as long. onLost runs when the compositor connection is lost.
  DataControlPasteboard(std::unique_ptr<DataControl> control, std::function<void()> onLost,
                        std::chrono::milliseconds timeout = std::chrono::seconds(1));
  DataControlPasteboard(const DataControlPasteboard&) = delete;
  DataControlPasteboard& operator=(const DataControlPasteboard&) = delete;

  // Reads events whenever the compositor sends some, so that a lost
  // compositor is seen at once.
  void attach(common::MainQueue& queue);

  int64_t changeCount() override;
  size_t itemCount() override;
  std::optional<std::vector<std::string>> itemTypes() override;
  std::optional<std::vector<uint8_t>> dataForType(const std::string& type,
                                                  size_t maxBytes) override;

  // The MIME types of the current offer, in offer order.
  std::optional<std::vector<std::string>> mimeTypes() const;

 private:
  void checkLost();

  std::unique_ptr<DataControl> control_;
  std::function<void()> onLost_;
  std::chrono::milliseconds timeout_;
  const DataControl::Offer* current_ = nullptr;
  int64_t count_ = 0;
};

}  // namespace platform::wayland
