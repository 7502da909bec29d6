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

// A line longer than the limit is dropped whole, however it arrives, and
// the lines around it are untouched.
TEST(LineSplitter, DropsOverlongLinesUpToTheirEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  };
  const std::string eight(8, 'x'), nine(9, 'y');
  const Case cases[] = {
      {"at the limit", {eight + "\n"}, {eight}, ""},
      {"at the limit with CR LF", {eight + "\r\n"}, {eight}, ""},
      {"one byte over", {nine + "\ncapture\n"}, {"capture"}, ""},
      {"over with CR LF", {nine + "\r\ncapture\n"}, {"capture"}, ""},
      {"over across chunks", {"yyyy", "yyyy", "y", "yy\nca", "pture\n"}, {"capture"}, ""},
      {"between two lines", {"suspend\n" + nine + nine + "\nresume\n"}, {"suspend", "resume"}, ""},
      {"the end of a long line is not a line", {nine, "capture\n", "resume\n"}, {"resume"}, ""},
      {"an unterminated long rest", {"capture\n" + nine}, {"capture"}, ""},
      {"an unterminated rest at the limit", {eight}, {}, eight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    common::LineSplitter splitter(8);
    std::vector<std::string> lines;
    for (auto& chunk : c.chunks)
      splitter.feed(chunk.data(), chunk.size(), [&](std::string l) { lines.push_back(l); });
    EXPECT_EQ(lines, c.lines);
    std::string rest;
    EXPECT_EQ(splitter.takeRest(rest), !c.rest.empty());
    EXPECT_EQ(rest, c.rest);
  }
}

// What the README promises for every tool that reads standard input: a
// line of more than 4 KiB, its line end not counted, is dropped whole.
TEST(LineSplitter, TheToolsLimitIsFourKiB) {
  common::LineSplitter splitter;
  const std::string atLimit(4096, 'a'), over(4097, 'b');
  std::vector<std::string> lines;
  std::string input = atLimit + "\r\n" + over + "\ncapture\n";
  splitter.feed(input.data(), input.size(), [&](std::string l) { lines.push_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{atLimit, "capture"}));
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

// A host that sends megabytes without a line end: the reader drops them as
// they come and still sees the command after them.
TEST(StdinLineReader, AnEndlessLineIsDroppedAndTheNextCommandSeen) {
  auto seen = readThroughQueue(false, [](int fd) {
    std::string block(1 << 16, 'z');
    for (int i = 0; i < 256; ++i) {  // 16 MiB
      size_t done = 0;
      while (done < block.size()) {
        ssize_t n = write(fd, block.data() + done, block.size() - done);
        ASSERT_GT(n, 0);
        done += size_t(n);
      }
    }
    EXPECT_EQ(write(fd, "\ncapture\n", 9), 9);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"capture", "<end>"}));
}

}  // namespace
