/*
 * Runs a real MainQueue on the test's own thread and checks posted work, timers and signals. Work
 * may be posted from another thread, but it runs on the thread that called run(). Each test ends
 * its loop by calling stop() from inside the queue.
 */
#include "common/main_queue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(MainQueue, WorkPostedFromAnotherThreadRunsOnTheQueue) {
  common::MainQueue queue;
  std::thread::id ranOn;
  std::thread poster([&] {
    queue.post([&] {
      ranOn = std::this_thread::get_id();
      queue.stop();
    });
  });
  queue.run();
  poster.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainQueue, TickThatFellDueWhileBusyFiresOnceNotOncePerMissedInterval) {
  common::MainQueue queue;
  int ticks = 0;
  auto timer = queue.every(20ms, [&] {
    ++ticks;
    // The first tick starts at about 20 ms and blocks until about 130 ms, leaving room for the
    // catch-up tick and one or two more before the stop at 150 ms.
    if (ticks == 1) std::this_thread::sleep_for(110ms);  // misses about five firings
  });
  queue.after(150ms, [&] { queue.stop(); });
  queue.run();
  // One slow tick, one catch-up tick, then about one more on schedule; never
  // the five missed ones on top.
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, 4);
}

TEST(MainQueue, CancelledTimerNeverFires) {
  common::MainQueue queue;
  bool fired = false;
  auto timer = queue.after(10ms, [&] { fired = true; });
  timer.cancel();
  queue.after(40ms, [&] { queue.stop(); });
  queue.run();
  EXPECT_FALSE(fired);
}

}  // namespace

namespace {

TEST(MainQueue, SignalLeftIgnoredByTheParentStillArrives) {
  ::signal(SIGUSR1, SIG_IGN);
  common::MainQueue queue;
  bool delivered = false;
  // Registering must undo the ignored state, or the signal sent below would be discarded.
  queue.onSignal(SIGUSR1, [&] {
    delivered = true;
    queue.stop();
  });
  ::kill(::getpid(), SIGUSR1);
  // Ends the loop if the signal never comes, so the test fails instead of hanging.
  queue.after(2s, [&] { queue.stop(); });
  queue.run();
  EXPECT_TRUE(delivered);
}

}  // namespace
