// The main thread's queue: every piece of a tool's state is touched only from
// work that runs here. Other threads only post.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace common {

class MainQueue {
 public:
  using Work = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  // A scheduled timer; cancel() stops further firings. Safe to drop.
  class Timer {
   public:
    struct State;
    Timer() = default;
    void cancel();
    explicit operator bool() const { return static_cast<bool>(state_); }

   private:
    friend class MainQueue;
    std::shared_ptr<State> state_;
  };

  MainQueue();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // From any thread.
  void post(Work work);

  // Runs work once after the delay.
  Timer after(Duration delay, Work work);

  // Runs work every interval. A firing that falls due while the queue is
  // busy runs once when it is free and the schedule keeps its phase: missed
  // firings are not queued.
  Timer every(Duration interval, Work work);

  // Delivers signal sig as ordinary queue work. The signal is blocked for the
  // process (so it never interrupts or kills it) and read through a signalfd.
  // Call before any other thread starts, so that every thread inherits the
  // mask. Child processes must reset their mask (see childSignalMask).
  void onSignal(int sig, Work work);

  // Runs work each time fd becomes readable; the descriptor stays owned by
  // the caller.
  void onReadable(int fd, Work work);

  // Runs until stop() or until nothing is left to wait for.
  void run();
  void stop();

  asio::io_context& context() { return context_; }

  struct Watches;

 private:
  asio::io_context context_;
  std::unique_ptr<Watches> watches_;
};

}  // namespace common
