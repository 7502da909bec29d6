/*
 * Runs the whole tool in-process on memory files and pipes and checks its exit code, its output
 * and how far it read. Most tests go through squeeze(), which feeds in a generated frame and
 * collects an Outcome; where exact bytes are expected, they come from naiveEncode or naiveLadder
 * run on the same pixels. Tests that need a slow or broken descriptor build FrameSqueeze
 * themselves, and decode() serves where the image matters more than the bytes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

// After <cstdio>: the library's header uses FILE without including it.
#include <jpeglib.h>

#include "frame-squeeze/frame_squeeze.h"
#include "frame-squeeze/quality_walk.h"
#include "tests/unit/frame-squeeze/naive_ladder.h"

namespace framesqueeze {
namespace {

using Bytes = std::vector<uint8_t>;

// The status stays -1 if the tool never reports a code, so silence cannot pass for success or for
// failure.
struct Outcome {
  int status = -1;
  Bytes out;
  off_t inputOffset = -1;  // how far standard input was read
};

// Returns a descriptor placed at the start, which the caller closes. A write may take fewer bytes
// than asked, hence the loop.
int memoryFile(const Bytes& content) {
  int fd = memfd_create("frame", MFD_CLOEXEC);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

Outcome squeeze(std::vector<std::string_view> args, const Bytes& input,
                size_t maxBytes = defaultMaxBytes, unsigned threads = 2) {
  int in = memoryFile(input), out = memoryFile({});
  Outcome outcome;
  // The callback stores the code instead of ending the process, so control comes back here after
  // run.
  FrameSqueeze tool(in, out, [&](int code) { outcome.status = code; });
  tool.maxBytes = maxBytes;
  tool.encodingThreads = threads;
  tool.run(args);
  // Asked before the descriptor is closed: memoryFile left it at 0, so the offset is the number of
  // bytes the tool consumed.
  outcome.inputOffset = lseek(in, 0, SEEK_CUR);
  off_t size = lseek(out, 0, SEEK_END);
  outcome.out.resize(size_t(size));
  pread(out, outcome.out.data(), outcome.out.size(), 0);
  close(in);
  close(out);
  return outcome;
}

// Opaque frames: smooth gradients, or noise that compresses badly.
Bytes gradientFrame(uint32_t width, uint32_t height) {
  Bytes pixels(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t{y} * width + x) * 4];
      // The last column gives 255; for a width of 1 the divisor is held at 1 and the only column
      // gives 0.
      p[0] = uint8_t(x * 255 / std::max(1u, width - 1));
      p[1] = uint8_t(y * 255 / std::max(1u, height - 1));
      p[2] = 128, p[3] = 255;
    }
  return pixels;
}

Bytes noiseFrame(uint32_t width, uint32_t height, unsigned seed = 1) {
  std::mt19937 rng(seed);
  Bytes pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // One draw fills the three colour bytes; neighbours that have nothing in common leave the
    // encoder little to save.
    uint32_t v = rng();
    pixels[i] = uint8_t(v), pixels[i + 1] = uint8_t(v >> 8), pixels[i + 2] = uint8_t(v >> 16);
    pixels[i + 3] = 255;
  }
  return pixels;
}

struct Decoded {
  uint32_t width = 0, height = 0;
  Bytes rgb;
};

Decoded decode(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  // Rows come out as packed red, green, blue, the reverse of the input's first three bytes.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  Decoded d{cinfo.output_width, cinfo.output_height, {}};
  d.rgb.resize(size_t{d.width} * d.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &d.rgb[size_t{cinfo.output_scanline} * d.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

TEST(FrameSqueeze, RefusedCommandLinesLeaveStandardInputUnread) {
  const Bytes input = gradientFrame(640, 480);
  // The last two pass the limits by the least step: 4001 x 4000 is one column more than the
  // accepted 4000 x 4000, and 8193 is one more than the accepted 8192.
  const std::vector<std::vector<std::string_view>> refused = {
      {},           {"640"},         {"640", "480", "1"}, {"0", "480"},     {"-4", "480"},
      {"4px", "4"}, {" 640", "480"}, {"", "480"},         {"4001", "4000"}, {"8193", "1"},
  };
  for (const auto& args : refused) {
    auto outcome = squeeze(args, input);
    EXPECT_EQ(outcome.status, 1) << ::testing::PrintToString(args);
    EXPECT_TRUE(outcome.out.empty());
    // An offset of 0 shows that the arguments are judged before any input is read.
    EXPECT_EQ(outcome.inputOffset, 0) << ::testing::PrintToString(args);
  }
}

TEST(FrameSqueeze, InputMustHaveExactlyTheFrameLength) {
  Bytes input = gradientFrame(640, 480);
  ASSERT_EQ(input.size(), 1'228'800u);
  auto fits = squeeze({"640", "480"}, input);
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.out, testing::naiveEncode({input.data(), 640, 480}, 80));

  Bytes shorter(input.begin(), input.end() - 1), longer = input, none;
  // A surplus byte must be noticed too, so reading just the frame's length is not enough.
  longer.push_back(0);
  for (const Bytes* wrong : {&shorter, &longer, &none}) {
    auto outcome = squeeze({"640", "480"}, *wrong);
    EXPECT_EQ(outcome.status, 1) << wrong->size();
    EXPECT_TRUE(outcome.out.empty());
  }
}

TEST(FrameSqueeze, AcceptsTheLargestFrames) {
  for (auto [width, height] : {std::pair{4000u, 4000u}, {8192u, 1u}, {1u, 8192u}}) {
    auto outcome =
        squeeze({std::to_string(width), std::to_string(height)}, gradientFrame(width, height));
    EXPECT_EQ(outcome.status, 0) << width << "x" << height;
    // Unchanged dimensions show that these frames were encoded without a reduction.
    auto image = decode(outcome.out);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
  }
}

// The limit decides by the byte: a file of exactly maxBytes is written, one
// byte more is not (the next quality is).
TEST(FrameSqueeze, TheLimitIsInclusive) {
  Bytes input = noiseFrame(160, 120);
  FrameView frame{input.data(), 160, 120};
  Bytes best = testing::naiveEncode(frame, 80), next = testing::naiveEncode(frame, 65);
  // If both files were equally long, the limit one byte lower would rule out both.
  ASSERT_GT(best.size(), next.size());
  auto exact = squeeze({"160", "120"}, input, best.size());
  EXPECT_EQ(exact.status, 0);
  EXPECT_EQ(exact.out, best);
  auto oneLess = squeeze({"160", "120"}, input, best.size() - 1);
  EXPECT_EQ(oneLess.status, 0);
  EXPECT_EQ(oneLess.out, next);
}

// Whatever runs in parallel or is cut short, the answer is the one of the
// plain ladder.
TEST(FrameSqueeze, OutputEqualsThePlainLadder) {
  Bytes input = noiseFrame(800, 600, 3);
  FrameView frame{input.data(), 800, 600};
  std::vector<size_t> sizes;
  for (double q : qualityLadder)
    sizes.push_back(testing::naiveEncode(frame, encoderQuality(q)).size());
  struct Case {
    const char* name;
    size_t maxBytes;
    int step, quality;
  };
  // A limit of sizes[k] must stop at quality k, and one byte less than sizes[2] at quality 3;
  // below sizes[4] the ladder has to reduce. In step, -1 stands for two reductions or more; in
  // quality, for unchecked.
  const Case cases[] = {
      {"the first quality", sizes[0], 0, 0},
      {"several qualities", sizes[3], 0, 3},
      {"several qualities, just below one", sizes[2] - 1, 0, 3},
      {"a reduction", sizes[4] - 1, 1, -1},
      {"several reductions", sizes[4] / 4, -1, -1},
  };
  for (const auto& c : cases) {
    auto naive = testing::naiveLadder(frame, c.maxBytes);
    ASSERT_TRUE(naive) << c.name;
    if (c.step >= 0) {
      EXPECT_EQ(naive->step, c.step) << c.name;
    } else {
      EXPECT_GE(naive->step, 2) << c.name;
    }
    if (c.quality >= 0) {
      EXPECT_EQ(naive->qualityIndex, c.quality) << c.name;
    }
    for (unsigned threads : {1u, 2u, 3u}) {
      auto outcome = squeeze({"800", "600"}, input, c.maxBytes, threads);
      EXPECT_EQ(outcome.status, 0) << c.name;
      EXPECT_TRUE(outcome.out == naive->jpeg) << c.name << ", " << threads << " threads";
    }
  }
}

// Qualities are judged by their first bands before they are counted or
// encoded; frames whose detail is all at the top or all at the bottom mislead
// that judgement either way, and the answer is still the plain ladder's.
TEST(FrameSqueeze, DetailAtOneEndGivesThePlainLadder) {
  const uint32_t width = 480, height = 360;
  const Bytes noise = noiseFrame(width, height, 5), smooth = gradientFrame(width, height);
  for (bool detailOnTop : {true, false}) {
    Bytes input = smooth;
    // Half the bytes is 180 of the 360 rows, so the cut falls between rows.
    const size_t half = input.size() / 2;
    if (detailOnTop)
      std::copy(noise.begin(), noise.begin() + half, input.begin());
    else
      std::copy(noise.begin() + half, noise.end(), input.begin() + half);
    FrameView frame{input.data(), width, height};
    std::vector<size_t> limits;
    // Each size gives two limits: the exact fit, and one byte less, which that quality must just
    // miss.
    for (int index : {0, 2, 4}) {
      const size_t size = testing::naiveEncode(frame, encoderQuality(qualityLadder[index])).size();
      limits.push_back(size);
      limits.push_back(size - 1);
    }
    for (size_t maxBytes : limits) {
      auto naive = testing::naiveLadder(frame, maxBytes);
      ASSERT_TRUE(naive);
      for (unsigned threads : {1u, 2u}) {
        auto outcome = squeeze({"480", "360"}, input, maxBytes, threads);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.out == naive->jpeg) << (detailOnTop ? "top" : "bottom") << ", limit "
                                                << maxBytes << ", " << threads << " threads";
      }
    }
  }
}

// Encoding starts on the rows that have arrived; a frame trickling in
// through a pipe gives the same answer, and a short one none.
TEST(FrameSqueeze, AFrameArrivingInPiecesGivesTheSameAnswer) {
  const uint32_t width = 640, height = 480;
  Bytes input = noiseFrame(width, height, 9);
  FrameView frame{input.data(), width, height};
  size_t maxBytes = testing::naiveEncode(frame, encoderQuality(qualityLadder[2])).size();
  auto naive = testing::naiveLadder(frame, maxBytes);
  ASSERT_TRUE(naive);
  // Confirms that the limit passes over two qualities, so the answer is not simply the first
  // encode.
  ASSERT_EQ(naive->qualityIndex, 2);
  // The 4096 missing bytes are 1.6 rows of 2560, so the short frame breaks off inside a row near
  // the end.
  for (size_t cut : {size_t{0}, size_t{4096}}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&, cut] {
      size_t total = input.size() - cut;
      for (size_t done = 0; done < total;) {
        // 50,000 is no multiple of the 2560-byte row, so pieces end in mid-row; the whole frame
        // takes at least 25 writes.
        size_t piece = std::min<size_t>(total - done, 50'000);
        ssize_t n = write(fds[1], input.data() + done, piece);
        if (n <= 0) break;
        done += size_t(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // The end of input comes only from this close; without it a tool waiting for the rest of a
      // short frame would wait forever.
      close(fds[1]);
    });
    int out = memoryFile({}), status = -1;
    FrameSqueeze tool(fds[0], out, [&](int code) { status = code; });
    tool.maxBytes = maxBytes;
    std::vector<std::string_view> args{"640", "480"};
    tool.run(args);
    // Joined before the read end is closed, since a write to a pipe with no reader raises SIGPIPE.
    writer.join();
    close(fds[0]);
    Bytes written(size_t(lseek(out, 0, SEEK_END)));
    pread(out, written.data(), written.size(), 0);
    close(out);
    if (cut == 0) {
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(written == naive->jpeg);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(written.empty());
    }
  }
}

TEST(FrameSqueeze, GivesUpAfterTheEighthSize) {
  Bytes input = noiseFrame(64, 48);
  // Even a 1 x 1 JPEG has its tables: nothing fits in 100 bytes.
  auto outcome = squeeze({"64", "48"}, input, 100);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.out.empty());
}

TEST(FrameSqueeze, TinyFramesKeepAtLeastOnePixel) {
  // 3 x 2 becomes 2 x 1, then 1 x 1; 1 x 1 stays 1 x 1.
  for (auto [width, height] : {std::pair{3u, 2u}, {1u, 1u}}) {
    Bytes input = noiseFrame(width, height);
    FrameView frame{input.data(), width, height};
    auto smallest = testing::naiveEncode(frame, 20).size();
    // One byte below the file at quality 20, the lowest, so the full size cannot fit and at least
    // one reduction is needed.
    auto reduced = squeeze({std::to_string(width), std::to_string(height)}, input, smallest - 1);
    if (width == 1) {
      // No reduction can make it smaller than itself.
      EXPECT_EQ(reduced.status, 1);
      continue;
    }
    ASSERT_EQ(reduced.status, 0);
    auto image = decode(reduced.out);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
  }
  auto one = squeeze({"1", "1"}, noiseFrame(1, 1));
  EXPECT_EQ(one.status, 0);
  auto image = decode(one.out);
  EXPECT_EQ(image.width, 1u);
  EXPECT_EQ(image.height, 1u);
}

TEST(FrameSqueeze, PremultipliedColourComesOutOverBlack) {
  // Left half fully transparent, right half half-transparent red.
  const uint32_t width = 64, height = 32;
  Bytes input(size_t{width} * height * 4, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = width / 2; x < width; ++x) {
      uint8_t* p = &input[(size_t{y} * width + x) * 4];
      // Red 128 at alpha 128 is full red already scaled by its alpha, so the bytes are the colour
      // over black; dividing by alpha again would give 255.
      p[2] = 128, p[3] = 128;
    }
  auto outcome = squeeze({"64", "32"}, input);
  ASSERT_EQ(outcome.status, 0);
  auto image = decode(outcome.out);
  auto pixel = [&](uint32_t x, uint32_t y) { return &image.rgb[(size_t{y} * width + x) * 3]; };
  // The samples at x 8 and 56 lie well away from the edge at 32, where compression can smear
  // colour; the tolerance of 3 below allows for lossy rounding.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(8, 16)[c], 0) << c;
  EXPECT_NEAR(pixel(56, 16)[0], 128, 3);
  EXPECT_NEAR(pixel(56, 16)[1], 0, 3);
  EXPECT_NEAR(pixel(56, 16)[2], 0, 3);
}

TEST(FrameSqueeze, AFailedWriteIsAFailure) {
  // The signal's default action would end the test process; with it ignored, the write fails with
  // an error the tool can report.
  signal(SIGPIPE, SIG_IGN);
  Bytes input = gradientFrame(64, 48);
  int in = memoryFile(input), pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // Closed before the run, so the pipe has no reader from the first write on.
  close(pipeFds[0]);
  int status = -1;
  FrameSqueeze tool(in, pipeFds[1], [&](int code) { status = code; });
  std::vector<std::string_view> args{"64", "48"};
  tool.run(args);
  EXPECT_EQ(status, 1);
  close(in);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace framesqueeze
