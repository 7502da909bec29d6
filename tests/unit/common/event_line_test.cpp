/*
 * Checks that a record becomes exactly one compact JSON line on standard output, through both emit
 * and emitBytes. Descriptor 1 is swapped for a pipe while a call runs and put back afterwards, so
 * the tests see the real bytes and must keep stdio's buffer flushed around each swap. Records that
 * cannot be serialised write nothing, and a line that fails to be written leaves no trace in the
 * next one.
 */
#include "common/event_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <string>

namespace {

// Captures what a call writes to file descriptor 1.
template <typename F>
std::string capturedStdout(F&& write) {
  // Text buffered earlier would otherwise be flushed into the pipe and be taken for output of the
  // call.
  fflush(stdout);
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  int saved = dup(1);
  dup2(pipeFds[1], 1);
  // Nothing reads until the call has returned, so its output must fit in the pipe's buffer or the
  // write would block for good.
  write();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 has already been pointed back, so this closes the last write end; with one left
  // open the read loop would never see the end of the data.
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(pipeFds[0]);
  return out;
}

struct LineCase {
  const char* name;
  common::Record record;
  std::string expected;
};

TEST(EventLine, BothFormsWriteTheSameCompactLine) {
  common::Record nested = {{"event", "captured"}, {"origin", {{"displayId", 7}}}};
  const LineCase cases[] = {
      {"ready is 18 bytes", {{"event", "ready"}}, "{\"event\":\"ready\"}\n"},
      {"empty record", common::Record::object(), "{}\n"},
      {"booleans stay literals", {{"granted", false}}, "{\"granted\":false}\n"},
      {"newline, quote and backslash escaped",
       {{"path", "a\nb\"c\\d"}},
       "{\"path\":\"a\\nb\\\"c\\\\d\"}\n"},
      {"nested record on one line", nested,
       "{\"event\":\"captured\",\"origin\":{\"displayId\":7}}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(capturedStdout([&] { common::emit(c.record); }), c.expected);
    EXPECT_EQ(capturedStdout([&] { common::emitBytes(c.record); }), c.expected);
  }
  EXPECT_EQ(capturedStdout([] { common::emit({{"event", "ready"}}); }).size(), 18u);
}

TEST(EventLine, UnserializableRecordsWriteNothing) {
  const common::Record cases[] = {
      {{"x", std::numeric_limits<double>::quiet_NaN()}},
      {{"origin", {{"x", std::numeric_limits<double>::infinity()}}}},
      {{"path", std::string("bad \xff\xfe utf-8")}},
  };
  for (const auto& record : cases) {
    EXPECT_EQ(capturedStdout([&] { common::emit(record); }), "");
    EXPECT_EQ(capturedStdout([&] { common::emitBytes(record); }), "");
  }
}

TEST(EventLine, TextLineIsInThePipeBeforeEmitReturns) {
  // Nothing flushes after emit here: the line must already be in the pipe.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  fflush(stdout);
  int saved = dup(1);
  dup2(pipeFds[1], 1);
  common::emit({{"event", "ready"}});
  char buffer[64];
  // One read takes what is there. The write end is still open, so if the line were missing this
  // would block instead of returning 0.
  ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
  dup2(saved, 1);
  close(saved);
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "{\"event\":\"ready\"}\n");
}

// A reader that went away: the line is dropped, nothing of it is sent later
// with the next line, and the writer goes on.
TEST(EventLine, ALineThatCannotBeWrittenIsDroppedWhole) {
  // By default SIGPIPE would end the test process; ignored, it lets the write fail with an error
  // instead.
  auto previous = signal(SIGPIPE, SIG_IGN);
  for (bool bytes : {false, true}) {
    SCOPED_TRACE(bytes ? "byte form" : "text form");
    auto emitOne = [&](const common::Record& record) {
      bytes ? common::emitBytes(record) : common::emit(record);
    };
    fflush(stdout);
    int saved = dup(1);
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    dup2(closed[1], 1);
    close(closed[1]);
    emitOne({{"event", "requested"}});
    dup2(saved, 1);
    close(saved);
    // Getting this line alone proves that "requested" did not stay in a buffer to be sent once the
    // output worked again.
    EXPECT_EQ(capturedStdout([&] {
                emitOne({{"event", "cancelled"}});
              }),
              "{\"event\":\"cancelled\"}\n");
  }
  signal(SIGPIPE, previous);
}

}  // namespace
