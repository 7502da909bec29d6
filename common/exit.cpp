#include "common/exit.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>

namespace common {
namespace {

std::map<int, std::function<void()>>& steps() {
  static std::map<int, std::function<void()>> registered;
  return registered;
}

void runExitSteps() {
  // Taken out first: a step that ends the process itself runs no step twice.
  auto pending = std::move(steps());
  steps().clear();
  for (auto step = pending.rbegin(); step != pending.rend(); ++step) step->second();
}

}  // namespace

int addExitStep(std::function<void()> step) {
  static int next = 0;
  steps().emplace(++next, std::move(step));
  return next;
}

void removeExitStep(int id) { steps().erase(id); }

void exitNow(int code) {
  runExitSteps();
  std::fflush(stdout);
  ::_exit(code);
}

void exitBySignal(int sig) {
  runExitSteps();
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
