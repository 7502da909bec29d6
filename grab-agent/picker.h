// The content-sharing picker capture: the desktop portal's interactive
// screenshot, where the user picks an area, a window or a screen in the
// desktop's own interface. One object carries one capture from the picker
// to its single outcome.
#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/event_line.h"
#include "platform/portal.h"
#include "platform/screens.h"

namespace grab {

// Pixels along one side of a picked content of the given size in points: the
// product truncated toward zero, at least 1 and at most 8192. A product that
// is not a number counts as 1.
uint32_t pickedPixels(double points, float pointPixelScale);

class ScreenshotPicker {
 public:
  using Report = std::function<void(const common::Record&)>;
  // Runs work away from the main loop, then its continuation as main-queue
  // work.
  using Background = std::function<void(std::function<void()> work, std::function<void()> then)>;
  struct Services {
    platform::ScreenshotPortal& portal;
    platform::Screens& screens;
    Report emit;                      // writes an event line directly
    Report outcome;                   // the capture's outcome (clears the busy flag)
    std::function<bool()> suspended;  // captures are suspended
    Background background;            // decoding and writing the picked image
  };

  ScreenshotPicker(std::string path, Services services);
  ~ScreenshotPicker();
  ScreenshotPicker(const ScreenshotPicker&) = delete;
  ScreenshotPicker& operator=(const ScreenshotPicker&) = delete;

  // Opens the picker and reports "picker-opened" at once.
  void present();

  // Reports the result once; later calls are ignored. A picker that is still
  // open is taken down first.
  void finish(const common::Record& record);

  bool completed() const { return completed_; }
  const std::string& file() const { return file_; }

 private:
  struct Save;
  void answered(const platform::PortalAnswer& answer);
  // Decodes, scales and writes the picked image away from the main loop;
  // its outcome follows on the main queue.
  void save(const std::string& uri);
  void saved(Save& job);

  std::string file_;
  bool completed_ = false;
  Services services_;
  std::unique_ptr<platform::PortalRequest> request_;
  struct timespec requested_ {};  // when the picker was opened (file system clock)
  std::shared_ptr<Save> save_;
  // Lets a continuation that comes after this object is gone do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace grab
