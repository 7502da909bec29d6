#include "common/exit.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>

namespace common {
namespace {

std::map<int, std::function<void()>>& steps() {
  static std::map<int, std::function<void()>> registered;
  return registered;
}

// One thread ends the process; another that decides to end it as well (a
// watchdog firing while the main thread is on its way out) waits for that
// end instead of running the steps a second time. A step that ends the
// process itself goes on, on the same thread.
std::atomic<bool> ending{false};
thread_local bool endingHere = false;

void claimTheEnd() {
  if (ending.exchange(true) && !endingHere)
    for (;;) ::pause();
  endingHere = true;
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
  claimTheEnd();
  runExitSteps();
  std::fflush(stdout);
  ::_exit(code);
}

void exitBySignal(int sig) {
  claimTheEnd();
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
