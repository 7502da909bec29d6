// The real binary with frames through a pipe.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace {

using namespace testsupport;

// The buffer holds four bytes per pixel, so 640 by 480 gives 1,228,800 bytes. The first three
// channels vary with position and the fourth stays at 255.
std::string gradient(int width, int height) {
  std::string pixels(size_t(width) * height * 4, '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      char* p = &pixels[(size_t(y) * width + x) * 4];
      // The casts keep the low eight bits, so the ramps wrap: x = 300, y = 2 stores 44, 2 and 46.
      p[0] = char(x), p[1] = char(y), p[2] = char(x + y), p[3] = char(255);
    }
  return pixels;
}

TEST(FrameSqueezeProcess, WritesOneJpegAndNothingElse) {
  auto result = run({TOOL_FRAME_SQUEEZE, "640", "480"}, {}, gradient(640, 480));
  EXPECT_EQ(result.status, 0);
  // An ASSERT, because the substr below would be given a wrapped offset if the output were shorter
  // than two bytes.
  ASSERT_GT(result.out.size(), 4u);
  // A JPEG stream starts with FF D8 and ends with FF D9.
  EXPECT_EQ(result.out.substr(0, 2), "\xff\xd8");
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\xff\xd9");
  EXPECT_EQ(result.err, "");
}

TEST(FrameSqueezeProcess, FailuresAreSilent) {
  const std::string frame = gradient(640, 480);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // One byte short, one byte over, no input, then too few, too many and malformed arguments;
  // "640px" must not pass as 640.
  const Case cases[] = {
      {{"640", "480"}, frame.substr(1)},
      {{"640", "480"}, frame + "x"},
      {{"640", "480"}, ""},
      {{"640"}, frame},
      {{"640", "480", "480"}, frame},
      {{"640px", "480"}, frame},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TOOL_FRAME_SQUEEZE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run(argv, {}, c.input);
    EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

// What the tool leaves of standard input, a shell's cat passes on after it.
TEST(FrameSqueezeProcess, ARefusedCommandLineReadsNothing) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"1", "1", "1"}, {"1"}, {"0", "1"}}) {
    // The shell takes the tool's path as $0 and the sizes as "$@". Expecting the output to start
    // with " status=1" also proves that the tool printed nothing.
    std::vector<std::string> argv{"/bin/sh", "-c", "\"$0\" \"$@\"; echo \" status=$?\"; cat",
                                  TOOL_FRAME_SQUEEZE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run(argv, {}, "left unread");
    EXPECT_EQ(result.out, " status=1\nleft unread") << ::testing::PrintToString(args);
  }
}

// A 16 by 16 frame is 1024 bytes, so the tool has to give up on the surplus instead of reading to
// an end that never comes.
TEST(FrameSqueezeProcess, AnEndlessInputIsRefused) {
  auto result =
      run({"/bin/sh", "-c", "cat /dev/zero | \"$0\" 16 16", TOOL_FRAME_SQUEEZE}, {}, "", 10000ms);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

}  // namespace
