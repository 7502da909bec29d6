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

TEST(StdinLineReader, PostsLinesInOrderThenTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  common::MainQueue queue;
  std::vector<std::string> seen;
  common::startStdinLineReader(
      queue, [&](std::string line) { seen.push_back(line); },
      [&] {
        seen.push_back("<end>");
        queue.stop();
      },
      fds[0]);
  std::string input = "capture\r\nsuspend\nlast";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), ssize_t(input.size()));
  close(fds[1]);
  queue.run();
  close(fds[0]);
  EXPECT_EQ(seen, (std::vector<std::string>{"capture", "suspend", "last", "<end>"}));
}

}  // namespace

namespace {

TEST(StdinLineReader, NonBlockingInputIsWaitedForNotTakenAsItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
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
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(fds[1], "capture\n", 8), 8);
    close(fds[1]);
  });
  queue.run();
  writer.join();
  close(fds[0]);
  EXPECT_EQ(seen, (std::vector<std::string>{"capture", "<end>"}));
}

}  // namespace
