// The X11 pasteboard reader against real clipboard owners on a private X
// server: xclip, and small owners that offer toolkit-like target sets or
// misbehave.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "platform/x11/connection.h"
#include "platform/x11/pasteboard.h"
#include "tests/e2e/pasteboard/test_owner.h"
#include "tests/support/process.h"
#include "tests/support/clipboard_test.h"
#include "tests/support/x_server.h"

namespace {

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

// Tests the X11 clipboard reader directly, with no watcher in between. Each test puts up an owner,
// either xclip or an in-process TestOwner with a chosen set of targets and faults, and then
// compares what the reader reports: count, types and bytes. An owner serves only while its object
// lives, so the tests hold it in a local until the reads are done. A failed read shows as nullopt,
// and the reader must stay usable after it.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  // The i / 7 term breaks the 256-byte cycle that i * 131 alone would have: position 0 holds 0 and
  // position 256 holds 36. A chunk that is dropped, repeated or swapped therefore changes the
  // result.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class PasteboardTest : public testsupport::ClipboardTest {
 protected:

  // xclip serving a file under one target, in the foreground.
  std::unique_ptr<Process> xclip(const std::string& path, const std::string& target) {
    auto before = clipboard->changeCount();
    auto p = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t",
                                 target, "-i", path},
        server->env());
    // Without this wait a test could read the previous owner's data, since xclip needs time to
    // start and take the selection.
    EXPECT_TRUE(eventually([&] { return clipboard->changeCount() != before; }));
    return p;
  }

  std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = dir.file(name);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // xclip opens the file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  TempDir dir;
};


TEST_F(PasteboardTest, ReadsWhatXclipPlaces) {
  // Just the PNG signature followed by arbitrary bytes, which is enough because the reader passes
  // data on without decoding it.
  std::string png = "\x89PNG\r\n\x1a\n" + pattern(5000);
  auto owner = xclip(writeFile("a.png", png), "image/png");
  EXPECT_EQ(clipboard->itemCount(), 1u);
  EXPECT_EQ(clipboard->itemTypes(), std::vector<std::string>{"public.png"});
  EXPECT_EQ(clipboard->dataForType("public.png", 1 << 20), bytes(png));
  EXPECT_EQ(clipboard->dataForType("public.tiff", 1 << 20), std::nullopt);
}

TEST_F(PasteboardTest, ReadsLargeDataIncrementally) {
  // Far above the largest single request, so xclip must send it in chunks.
  std::string big = pattern(3'000'000);
  auto owner = xclip(writeFile("big.png", big), "image/png");
  // The bound of 8,388,608 bytes is far above the 3,000,000 sent, so only the chunked transfer is
  // being tested.
  EXPECT_EQ(clipboard->dataForType("public.png", 8 << 20), bytes(big));
}

TEST_F(PasteboardTest, ChangeCountFollowsEveryNewOwner) {
  auto path = writeFile("a.png", "png");
  int64_t start = clipboard->changeCount();
  auto first = xclip(path, "image/png");
  int64_t afterFirst = clipboard->changeCount();
  EXPECT_GT(afterFirst, start);
  EXPECT_EQ(clipboard->changeCount(), afterFirst);  // unchanged while nothing happens
  // The same file again, so the count must follow the change of owner and not a change of content.
  auto second = xclip(path, "image/png");
  int64_t afterSecond = clipboard->changeCount();
  EXPECT_GT(afterSecond, afterFirst);
  // The first xclip lost the selection and ends; the owner leaving counts too.
  second.reset();
  EXPECT_TRUE(eventually([&] { return clipboard->changeCount() > afterSecond; }));
  EXPECT_TRUE(eventually([&] { return clipboard->itemCount() == 0; }));
  // No owner gives nullopt, which is distinct from an owner with an empty type list.
  EXPECT_EQ(clipboard->itemTypes(), std::nullopt);
}

TEST_F(PasteboardTest, ToolkitImageConversionsAreOneType) {
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> types;
  };
  // JPEG, BMP and icon targets beside a PNG are taken as conversions of it and dropped, but TIFF
  // stays as a type of its own. With no PNG on offer, JPEG and BMP are reported under their MIME
  // names.
  const std::vector<Case> cases = {
      {{"image/png", "image/jpeg", "image/bmp", "image/x-icon", "image/x-ico",
        "image/vnd.microsoft.icon", "application/ico", "text/ico", "TIMESTAMP", "MULTIPLE",
        "SAVE_TARGETS"},
       {"public.png"}},
      {{"application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "image/tiff"},
       {"public.png", "public.tiff"}},
      {{"image/png", "text/html"}, {"public.png", "public.html"}},
      {{"image/png", "image/jpeg", "chromium/x-source-url"},
       {"public.png", "org.chromium.source-url"}},
      {{"image/png", "dev.velmora.clipboard-image", "text/uri-list"},
       {"public.png", "dev.velmora.clipboard-image", "public.file-url"}},
      {{"image/jpeg", "image/bmp"}, {"image/jpeg", "image/bmp"}},
      {{"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"},
       {"public.utf8-plain-text"}},
  };
  for (const auto& c : cases) {
    OwnerSpec spec;
    // The payload does not matter, as only the target names are read.
    for (const auto& t : c.targets) spec.targets.push_back({t, "x"});
    TestOwner owner(server->display(), spec);
    EXPECT_EQ(clipboard->itemTypes(), c.types) << c.targets.front();
  }
}

TEST_F(PasteboardTest, PlainTextPrefersUtf8Target) {
  OwnerSpec spec;
  // STRING comes first on purpose: a reader that took the first matching target would return
  // "latin".
  spec.targets = {{"STRING", "latin"}, {"UTF8_STRING", "utf8"}};
  TestOwner owner(server->display(), spec);
  EXPECT_EQ(clipboard->dataForType("public.utf8-plain-text", 100), bytes("utf8"));
}

TEST_F(PasteboardTest, ReadsAreBoundedInSize) {
  struct Case {
    size_t size;
    size_t chunk;
    bool passes;
  };
  const size_t bound = 300'000;
  // A chunk of 0 sends the data whole. With 65,536 the bound of 300,000 takes five pieces, four
  // full ones and 37,856 bytes, so the limit has to hold over the running total and not per piece.
  const std::vector<Case> cases = {
      {bound, 0, true},        {bound + 1, 0, false},    // one piece
      {bound, 65536, true},    {bound + 1, 65536, false},  // incremental
      {3 * bound, 65536, false},
  };
  for (const auto& c : cases) {
    OwnerSpec spec;
    std::string data = pattern(c.size);
    spec.targets = {{"image/png", data}};
    spec.chunk = c.chunk;
    TestOwner owner(server->display(), spec);
    auto read = clipboard->dataForType("public.png", bound);
    if (c.passes)
      EXPECT_EQ(read, bytes(data)) << c.size << " " << c.chunk;
    else
      EXPECT_EQ(read, std::nullopt) << c.size << " " << c.chunk;
  }
}

TEST_F(PasteboardTest, UnreliableOwnersYieldNothingAndLeaveTheReaderWorking) {
  // The first round never answers; the second delivers part of the data and disappears.
  for (bool silentOwner : {true, false}) {
    OwnerSpec spec;
    spec.targets = {{"image/png", pattern(200'000)}};
    // 200,000 bytes make 49 chunks of 4,096, which leaves plenty of transfer to be cut off.
    spec.chunk = 4096;
    spec.silent = silentOwner;
    spec.dieMidTransfer = !silentOwner;
    TestOwner owner(server->display(), spec);
    // Read before the transfer, so that an owner's exit during it shows as a higher count
    // afterwards.
    auto count = clipboard->changeCount();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard->dataForType("public.png", 1 << 20), std::nullopt);
    // Guards against a hang, not a speed check: the read gives up on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // The owner leaving while the read waited still counts as a change.
    if (!silentOwner) {
      EXPECT_GT(clipboard->changeCount(), count);
    }
  }
  {
    // Each chunk in time, but the whole far too slow: the read is capped.
    OwnerSpec spec;
    // At one byte every 200 ms the whole would take about 20 seconds, so finishing within 8 shows
    // a limit on the total time and not just on the wait for each chunk.
    spec.targets = {{"image/png", pattern(100)}};
    spec.chunk = 1;
    spec.chunkDelayMs = 200;
    TestOwner owner(server->display(), spec);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard->dataForType("public.png", 1 << 20), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  }
  // The same reader object is used after all the failures, so state left from an abandoned
  // transfer would spoil this read.
  auto owner = xclip(writeFile("after.png", "after"), "image/png");
  EXPECT_EQ(clipboard->dataForType("public.png", 100), bytes("after"));
}

TEST_F(PasteboardTest, PrivateSelectionsAreSeparate) {
  OwnerSpec spec;
  spec.selection = "dev.velmora.test-private";
  spec.targets = {{"image/png", "private"}};
  TestOwner owner(server->display(), spec);
  // A second reader on the same connection, bound to the selection by name, so the owner must
  // serve it without holding the ordinary clipboard.
  platform::x11::X11Pasteboard privateBoard(*connection, "dev.velmora.test-private");
  EXPECT_EQ(privateBoard.itemCount(), 1u);
  EXPECT_EQ(privateBoard.dataForType("public.png", 100), bytes("private"));
}

}  // namespace
