// buzz-cue under a flood of requests and with a standard output nobody
// reads: the end of input still ends it, and the availability line keeps
// coming while requests pour in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

// Fills the pipe behind a FIFO until a write would block.
void fill(const std::string& fifo) {
  int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  std::string byte = "x";
  while (::write(fd, byte.data(), 1) > 0) {
  }
  close(fd);
}

std::string readLineFrom(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST(BuzzCueEnd, TheEndOfInputEndsItWhileItsOutputIsFull) {
  for (bool fullAtStart : {false, true}) {
    SCOPED_TRACE(fullAtStart ? "full from the start" : "full after the first line");
    TempDir dir;
    std::string fifo = dir.file("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading all along, and never read after the first line.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (fullAtStart) fill(fifo);
    Process tool({"/bin/sh", "-c", "exec \"$0\" > \"$1\"", TOOL_BUZZ_CUE, fifo},
                 {{"DISPLAY", ""}});
    if (!fullAtStart) {
      EXPECT_EQ(readLineFrom(reader).rfind("{\"haptics\":", 0), 0u);
      fill(fifo);
    }
    std::string requests;
    for (int i = 0; i < 150'000; ++i) requests += "generic:twice\n";
    ASSERT_TRUE(tool.write(requests));
    std::this_thread::sleep_for(1500ms);  // a line or two now wait for room
    ASSERT_TRUE(tool.running());
    tool.closeStdin();
    EXPECT_EQ(tool.wait(5000ms), 0);
    close(reader);
  }
}

// Two million requests: the tool drops what it cannot play, so memory stays
// put and the once-a-second line is not held up behind them.
TEST(BuzzCueFlood, TheLineKeepsComingDuringAFloodAndTheEndIsPrompt) {
  Process tool({TOOL_BUZZ_CUE}, {{"DISPLAY", ""}});
  ASSERT_TRUE(tool.readLine());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::string chunk;
    for (int i = 0; i < 10'000; ++i) chunk += "alignment:twice\n";
    for (int i = 0; i < 200 && tool.write(chunk); ++i) {
    }
    done = true;
  });
  auto last = Clock::now();
  auto longest = Clock::duration::zero();
  int lines = 0;
  while (!done) {
    auto line = tool.readLine(10'000ms);
    if (!line) break;
    ++lines;
    longest = std::max(longest, Clock::now() - last);
    last = Clock::now();
  }
  writer.join();
  ASSERT_TRUE(done);
  // Generous: an unbounded queue held the line back for over a minute.
  EXPECT_LT(longest, 5s) << lines << " lines";
  tool.closeStdin();
  EXPECT_EQ(tool.wait(5000ms), 0);
}

}  // namespace
