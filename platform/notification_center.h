#pragma once

#include <chrono>

namespace platform {

// Whether this application may show notifications, numbered as the host
// knows it: only authorized and provisional let notifications through.
enum class NotificationAuthorization : int {
  notDetermined = 0,  // no answer: no session bus, or nothing came in time
  denied = 1,         // an error answer: no center running, or it refused
  authorized = 2,
  provisional = 3,
};

inline bool mayShowNotifications(NotificationAuthorization status) {
  return status == NotificationAuthorization::authorized ||
         status == NotificationAuthorization::provisional;
}

// Asks the desktop's notification center, blocking the calling thread for at
// most `bound`. Everything the question needs lives inside this call: an
// answer that comes later finds nothing of it and is dropped.
NotificationAuthorization notificationAuthorization(std::chrono::nanoseconds bound) noexcept;

}  // namespace platform
