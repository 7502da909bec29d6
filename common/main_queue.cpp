#include "common/main_queue.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <csignal>
#include <list>

namespace common {

struct MainQueue::Timer::State {
  explicit State(asio::io_context& context) : timer(context) {}
  asio::steady_timer timer;
  Work work;
  Duration interval{};
  bool cancelled = false;
};

void MainQueue::Timer::cancel() {
  if (!state_) return;
  state_->cancelled = true;
  state_->timer.cancel();
}

struct MainQueue::Watches {
  struct Watch {
    Watch(asio::io_context& context, int fd, Work work)
        : descriptor(context, fd), work(std::move(work)) {}
    ~Watch() { descriptor.release(); }  // the caller owns the descriptor
    asio::posix::stream_descriptor descriptor;
    Work work;
  };
  std::list<Watch> list;
  std::list<int> signalFds;
  ~Watches() {
    list.clear();
    for (int fd : signalFds) ::close(fd);
  }
};

MainQueue::MainQueue() : watches_(std::make_unique<Watches>()) {}
MainQueue::~MainQueue() = default;

void MainQueue::post(Work work) { asio::post(context_, std::move(work)); }

MainQueue::Timer MainQueue::after(Duration delay, Work work) {
  Timer handle;
  handle.state_ = std::make_shared<Timer::State>(context_);
  auto state = handle.state_;
  state->work = std::move(work);
  state->timer.expires_after(delay);
  state->timer.async_wait([state](const std::error_code& error) {
    if (error || state->cancelled) return;
    state->work();
  });
  return handle;
}

namespace {

void arm(const std::shared_ptr<MainQueue::Timer::State>& state);

}  // namespace

MainQueue::Timer MainQueue::every(Duration interval, Work work) {
  Timer handle;
  handle.state_ = std::make_shared<Timer::State>(context_);
  auto state = handle.state_;
  state->work = std::move(work);
  state->interval = interval;
  state->timer.expires_after(interval);
  arm(state);
  return handle;
}

namespace {

void arm(const std::shared_ptr<MainQueue::Timer::State>& state) {
  state->timer.async_wait([state](const std::error_code& error) {
    if (error || state->cancelled) return;
    state->work();
    if (state->cancelled) return;
    // Keep the phase, skipping every firing that already fell due.
    auto next = state->timer.expiry() + state->interval;
    auto now = std::chrono::steady_clock::now();
    if (next <= now) {
      auto missed = (now - next) / state->interval + 1;
      next += missed * state->interval;
    }
    state->timer.expires_at(next);
    arm(state);
  });
}

void waitReadable(MainQueue::Watches::Watch& watch) {
  watch.descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                              [&watch](const std::error_code& error) {
                                if (error) return;
                                watch.work();
                                waitReadable(watch);
                              });
}

}  // namespace

void MainQueue::onReadable(int fd, Work work) {
  auto& watch = watches_->list.emplace_back(context_, fd, std::move(work));
  waitReadable(watch);
}

void MainQueue::onSignal(int sig, Work work) {
  // A signal the parent left ignored would be discarded before the signalfd
  // could see it: the default disposition first, then blocked.
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return;
  watches_->signalFds.push_back(fd);
  onReadable(fd, [fd, work = std::move(work)] {
    signalfd_siginfo info;
    bool delivered = false;
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) delivered = true;
    if (delivered) work();
  });
}

void MainQueue::run() {
  auto guard = asio::make_work_guard(context_);
  context_.run();
}

void MainQueue::stop() { context_.stop(); }

}  // namespace common
