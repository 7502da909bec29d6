/*
 * Makes a write to a closed pipe fail instead of killing the process, then points descriptor 2 at
 * the null device.
 */
#include "common/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define HELPERS_SANITIZER_REPORTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELPERS_SANITIZER_REPORTS 1
#endif
#endif
#ifdef HELPERS_SANITIZER_REPORTS
#include <sanitizer/common_interface_defs.h>
#endif

namespace common {
namespace {

void silenceStandardError() {
#ifdef HELPERS_SANITIZER_REPORTS
  // The copy has to be taken before descriptor 2 is replaced below. The minimum of 3 keeps it off
  // the standard numbers, and close-on-exec keeps it out of executed programs.
  int reports = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (reports >= 0) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t{reports}));
#endif
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  // dup2 leaves the new descriptor inheritable, as standard error should be.
  if (null != STDERR_FILENO) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  } else {
    ::fcntl(STDERR_FILENO, F_SETFD, 0);
  }
}

}  // namespace

void setUpProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  silenceStandardError();
}

}  // namespace common
