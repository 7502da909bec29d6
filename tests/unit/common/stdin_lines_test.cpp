#include "common/stdin_lines.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <string>
#include <vector>

namespace {

TEST(LineSplitter, SplitsOnNewlineAndDropsCarriageReturnBeforeIt) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  };
  const Case cases[] = {
      {{"capture\n"}, {"capture"}, ""},
      {{"capture\r\n"}, {"capture"}, ""},
      {{"capture \n", "Capture\n"}, {"capture ", "Capture"}, ""},
      {{"cap", "ture\nsus", "pend\n"}, {"capture", "suspend"}, ""},
      {{"\n\r\n"}, {"", ""}, ""},
      {{"a\rb\n"}, {"a\rb"}, ""},
      {{"resume"}, {}, "resume"},
  };
  for (const auto& c : cases) {
    common::LineSplitter splitter;
    std::vector<std::string> lines;
    for (auto& chunk : c.chunks)
      splitter.feed(chunk.data(), chunk.size(), [&](std::string l) { lines.push_back(l); });
    EXPECT_EQ(lines, c.lines);
    std::string rest;
    EXPECT_EQ(splitter.takeRest(rest), !c.rest.empty());
    EXPECT_EQ(rest, c.rest);
  }
}

// Runs the reader over a pipe whose writing end write() fills (on its own
// thread) and closes; returns what reached the queue, the end marked "<end>".
std::vector<std::string> readThroughQueue(bool nonBlocking, const std::function<void(int)>& write) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  if (nonBlocking) fcntl(fds[0], F_SETFL, O_NONBLOCK);
  common::MainQueue queue;
  std::vector<std::string> seen;
  common::startStdinLineReader(
      queue, [&](std::string line) { seen.push_back(line); },
      [&] {
        seen.push_back("<end>");
        queue.stop();
      },
      fds[0]);
  std::thread writer([&] {
    write(fds[1]);
    close(fds[1]);
  });
  queue.run();
  writer.join();
  close(fds[0]);
  return seen;
}

TEST(StdinLineReader, PostsLinesInOrderThenTheEnd) {
  auto seen = readThroughQueue(false, [](int fd) {
    std::string input = "capture\r\nsuspend\nlast";
    EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"capture", "suspend", "last", "<end>"}));
}

TEST(StdinLineReader, NonBlockingInputIsWaitedForNotTakenAsItsEnd) {
  auto seen = readThroughQueue(true, [](int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(write(fd, "capture\n", 8), 8);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"capture", "<end>"}));
}

}  // namespace
