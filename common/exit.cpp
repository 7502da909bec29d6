#include "common/exit.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace common {

void exitNow(int code) {
  std::fflush(stdout);
  ::_exit(code);
}

void exitBySignal(int sig) {
  std::fflush(stdout);
  // The signal may be blocked (it was read from a queue) or ignored.
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  ::_exit(128 + sig);  // a signal whose default is not to end the process
}

}  // namespace common
