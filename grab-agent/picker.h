// The content-sharing picker capture. This desktop has no such picker, so
// the route is never taken; the object keeps the single-completion rule that
// "suspend" relies on.
#pragma once

#include <functional>
#include <string>

#include "common/event_line.h"

namespace grab {

class ScreenshotPicker {
 public:
  ScreenshotPicker(std::string path, std::function<void(const common::Record&)> outcome)
      : path_(std::move(path)), outcome_(std::move(outcome)) {}

  bool completed() const { return completed_; }

  // Reports the result once; later calls are ignored.
  void finish(const common::Record& record) {
    if (completed_) return;
    completed_ = true;
    outcome_(record);
  }

 private:
  std::string path_;
  std::function<void(const common::Record&)> outcome_;
  bool completed_ = false;
};

}  // namespace grab
