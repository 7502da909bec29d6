// The watcher's tick over a scripted pasteboard: which changes are saved,
// which are refused, and in which order the pasteboard is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

#include "common/image.h"
#include "common/png_encode.h"
#include "paste-watch/classify.h"
#include "paste-watch/watcher.h"
#include "tests/support/process.h"
#include "tests/unit/paste-watch/image_fixtures.h"

namespace {

using fixtures::Bytes;
using namespace std::chrono_literals;

// A pasteboard whose contents the tests script and whose four queries each add an entry to one
// log. A test places contents, calls inspectChange on the watcher, then compares the log, the
// emitted lines and the folder. Contents and count are plain fields, so a test can also alter one
// without the other.
class FakePasteboard : public platform::Pasteboard {
 public:
  int64_t count = 1;
  size_t items = 1;
  std::vector<std::string> types;
  std::map<std::string, Bytes> data;
  // Runs while a read is answered, to replace the contents mid-tick.
  std::function<void()> duringRead;

  // Queries in the order they were made. The watcher's construction already adds one, so tests
  // that look at a single tick clear the log first.
  std::vector<std::string> calls;
  size_t askedMaxBytes = 0;

  // Every placement raises the count, so placing identical bytes twice still makes two changes.
  // The item count is given separately and need not agree with the types.
  void place(std::vector<std::string> newTypes, std::map<std::string, Bytes> newData,
             size_t newItems = 1) {
    ++count;
    types = std::move(newTypes);
    data = std::move(newData);
    items = newItems;
  }
  void placePng(Bytes bytes) { place({"public.png"}, {{"public.png", std::move(bytes)}}); }

  int64_t changeCount() override {
    calls.push_back("changeCount");
    return count;
  }
  size_t itemCount() override {
    calls.push_back("itemCount");
    return items;
  }
  std::optional<std::vector<std::string>> itemTypes() override {
    calls.push_back("itemTypes");
    // An empty pasteboard answers with no list at all, which differs from an item with an empty
    // list of types.
    if (items == 0) return std::nullopt;
    return types;
  }
  std::optional<Bytes> dataForType(const std::string& type, size_t maxBytes) override {
    calls.push_back("dataForType " + type);
    askedMaxBytes = maxBytes;
    // The hook runs before the lookup, so contents that it swaps in are the ones this very read
    // returns.
    if (duringRead) duringRead();
    auto it = data.find(type);
    // Data of exactly maxBytes is handed over. One byte more gives the same answer as a type that
    // is not there.
    if (it == data.end() || it->second.size() > maxBytes) return std::nullopt;
    return it->second;
  }
};

// Connects a watcher to the fake pasteboard, a temporary folder and a list of emitted records. The
// watcher is declared last and so destroyed first, while the things it was given still exist.
class WatcherTest : public ::testing::Test {
 protected:
  FakePasteboard pasteboard;
  testsupport::TempDir dir;
  std::vector<common::Record> lines;
  std::unique_ptr<pastewatch::PasteWatch> watch;

  void SetUp() override { startWatch(dir.path()); }
  // Replaces any earlier watcher, but keeps the pasteboard, its log and the collected lines. The
  // new watcher treats the current count as already seen, so contents must be placed after this
  // call to be saved.
  void startWatch(const std::string& folder) {
    watch = std::make_unique<pastewatch::PasteWatch>(
        pasteboard, folder, [this](const common::Record& r) { lines.push_back(r); });
  }
  // Lists the direct entries of the temporary folder in no fixed order, subfolders and links
  // included. Callers therefore rely only on how many there are.
  std::vector<std::string> saved() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename());
    return names;
  }
  // Places, ticks, and tells whether exactly one file was saved.
  bool savesPng(const Bytes& bytes) {
    size_t before = saved().size();
    pasteboard.placePng(bytes);
    watch->inspectChange();
    // The line count is compared with the earlier file count, so this works only while every
    // earlier save in the test left one file and one line. A file without a line, or a line
    // without a file, gives false.
    return saved().size() == before + 1 && lines.size() == before + 1;
  }
};

// One colour everywhere keeps the PNG tiny, so byte limits play no part in tests that use it.
common::Image flat(uint32_t width, uint32_t height, uint32_t colour = 0xFF336699) {
  return fixtures::makeImage(width, height, [colour](uint32_t, uint32_t) { return colour; });
}

TEST(ScreenshotTypes, FollowsTheRulesInOrder) {
  struct Case {
    std::set<std::string> types;
    bool screenshot;
  };
  // An image type is needed, and every other type must be on the accepted list. The screencapture
  // name passes alone or followed by a dot, even with nothing after the dot, but not with other
  // characters attached. Matching is case-sensitive.
  std::vector<Case> cases{
      {{}, false},
      {{"public.png"}, true},
      {{"public.tiff"}, true},
      {{"public.png", "public.tiff"}, true},
      {{"public.png", "com.apple.pasteboard.source"}, true},
      {{"public.png", "com.apple.screencapture"}, true},
      {{"public.png", "com.apple.screencapture.location"}, true},
      {{"public.tiff", "com.apple.screencapture."}, true},
      {{"public.png", "com.apple.screencapturex"}, false},
      {{"public.png", "com.apple.screencapture-x"}, false},
      {{"com.apple.screencapture", "com.apple.pasteboard.source"}, false},
      {{"public.png", "org.chromium.source-url"}, false},
      {{"public.png", "dev.velmora.clipboard-image"}, false},
      {{"public.png", "public.file-url"}, false},
      {{"public.png", "public.html"}, false},
      {{"public.png", "public.utf8-plain-text"}, false},
      {{"PUBLIC.PNG"}, false},
      {{"public.png", "public.file-url", "dev.velmora.clipboard-image", "public.html"}, false},
  };
  for (const auto& c : cases) {
    std::string listed;
    for (const auto& t : c.types) listed += t + " ";
    EXPECT_EQ(pastewatch::screenshotTypes(c.types), c.screenshot) << listed;
  }
}

// Two limits show here. 16000 by 2500 is exactly 40,000,000 pixels and passes, while 2501 rows
// make 40,016,000 and fail. 16001 by 16 has few pixels but one side too long.
TEST(Bounds, AreInclusiveAtEveryEdge) {
  EXPECT_TRUE(pastewatch::withinBounds(16, 16));
  EXPECT_TRUE(pastewatch::withinBounds(16000, 2500));
  EXPECT_TRUE(pastewatch::withinBounds(2500, 16000));
  EXPECT_FALSE(pastewatch::withinBounds(15, 100));
  EXPECT_FALSE(pastewatch::withinBounds(100, 15));
  EXPECT_FALSE(pastewatch::withinBounds(16000, 2501));
  EXPECT_FALSE(pastewatch::withinBounds(16001, 16));
  EXPECT_FALSE(pastewatch::withinBounds(16, 16001));
  // The product is 2^64, which wraps to 0 in 64 bits, so a check of the product alone would not
  // catch it.
  EXPECT_FALSE(pastewatch::withinBounds(uint64_t{1} << 32, uint64_t{1} << 32));
}

// An absolute path ignores the start directory, a relative one is joined to it, and an empty one
// gives the start directory without a trailing slash.
TEST(AbsoluteDirectory, IsTakenRelativeToTheStartDirectory) {
  EXPECT_EQ(pastewatch::absoluteDirectory("/srv/shots", "/home/u"), "/srv/shots");
  EXPECT_EQ(pastewatch::absoluteDirectory("shots", "/home/u"), "/home/u/shots");
  EXPECT_EQ(pastewatch::absoluteDirectory("", "/home/u"), "/home/u");
}

TEST_F(WatcherTest, SavesAScreenshotAsAnOwnerOnlyPngOfTheSamePixels) {
  // Translucent pixels keep their own colour through the round trip.
  auto image = fixtures::makeImage(40, 30, [](uint32_t x, uint32_t y) {
    // Alpha runs from 0 to 234 across and green from 0 to 232 down. The first column is fully
    // transparent yet has colour, such as 0x00000820 at y = 1, which premultiplying anywhere on
    // the way would wipe out.
    return (x * 6) << 24 | (y * 8) << 8 | 0x20;
  });
  pasteboard.placePng(fixtures::png(image));
  watch->inspectChange();
  ASSERT_EQ(lines.size(), 1u);
  const auto& line = lines[0];
  EXPECT_EQ(line.size(), 3u);
  EXPECT_EQ(line["changeCount"], pasteboard.count);
  EXPECT_EQ(line["image"], true);
  std::string name = line["name"];
  // 21 characters of prefix, 36 of UUID and 4 of extension make 61.
  EXPECT_EQ(name.size(), 61u);
  EXPECT_TRUE(std::regex_match(
      name, std::regex("Screenshot-clipboard-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                       "[0-9A-F]{12}\\.png")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
  // The mask also covers the set-id and sticky bits, so the mode must be exactly read and write
  // for the owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto back = common::decodeImage(fixtures::readFile(dir.file(name)), 1u << 20,
                                  common::Alpha::straight);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->rgba == image.rgba);
}

// The first tick saves and remembers the count. Each later tick then costs a single query, which
// matters because ticks repeat for as long as the watcher runs.
TEST_F(WatcherTest, AnUnchangedCountReadsNothingElse) {
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  watch->inspectChange();
  pasteboard.calls.clear();
  watch->inspectChange();
  watch->inspectChange();
  EXPECT_EQ(pasteboard.calls, (std::vector<std::string>{"changeCount", "changeCount"}));
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(WatcherTest, WhatWasThereAtStartIsNeverSaved) {
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  // The second watcher is built after the placement, so its starting count already includes the
  // image.
  startWatch(dir.path());
  watch->inspectChange();
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(saved().empty());
}

TEST_F(WatcherTest, ChecksCheapThingsFirstAndReadsTheDataOnce) {
  pasteboard.place({"public.png", "public.tiff"},
                   {{"public.png", fixtures::png(flat(20, 20))},
                    {"public.tiff", fixtures::tiff(flat(20, 20))}});
  watch->inspectChange();
  // The first changeCount comes from constructing the watcher and the second opens the tick. The
  // last one follows the read, to find out whether the contents changed meanwhile. PNG is
  // preferred, so the TIFF is never fetched.
  EXPECT_EQ(pasteboard.calls,
            (std::vector<std::string>{"changeCount", "changeCount", "itemCount", "itemTypes",
                                      "dataForType public.png", "changeCount"}));
  EXPECT_EQ(pasteboard.askedMaxBytes, 8'388'608u);
  EXPECT_EQ(lines.size(), 1u);

  pasteboard.place({"public.tiff"}, {{"public.tiff", fixtures::tiff(flat(20, 20))}});
  pasteboard.calls.clear();
  watch->inspectChange();
  // With the log cleared, the entries before this one are changeCount, itemCount and itemTypes.
  EXPECT_EQ(pasteboard.calls[3], "dataForType public.tiff");
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(WatcherTest, RefusedChangesAreNotLookedAtAgain) {
  const Bytes image = fixtures::png(flat(20, 20));
  struct Case {
    const char* name;
    std::vector<std::string> types;
    std::map<std::string, Bytes> data;
    size_t items;
  };
  // The rows fail at different stages: the item count, the types, the read, and the content of the
  // data.
  std::vector<Case> cases{
      {"no item", {}, {}, 0},
      {"two items", {"public.png"}, {{"public.png", image}}, 2},
      {"marker", {"public.png", "dev.velmora.clipboard-image"}, {{"public.png", image}}, 1},
      {"html", {"public.png", "public.html"}, {{"public.png", image}}, 1},
      {"no data", {"public.png"}, {}, 1},
      {"empty data", {"public.png"}, {{"public.png", {}}}, 1},
      {"not an image", {"public.png"}, {{"public.png", Bytes{'G', 'I', 'F', '8', '9', 'a'}}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pasteboard.place(c.types, c.data, c.items);
    watch->inspectChange();
    // A refusal also moves the remembered count forward. Otherwise each following tick would read
    // and refuse the same contents again.
    EXPECT_EQ(watch->lastCount(), pasteboard.count);
    pasteboard.calls.clear();
    watch->inspectChange();
    EXPECT_EQ(pasteboard.calls, std::vector<std::string>{"changeCount"});
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(saved().empty());
}

TEST_F(WatcherTest, RefusesMetadataAndMoreThanOneImage) {
  const Bytes plain = fixtures::png(flat(20, 20));
  EXPECT_FALSE(savesPng(fixtures::withChunk(plain, "eXIf", fixtures::exifBlock(false))));
  EXPECT_FALSE(savesPng(fixtures::withChunk(plain, "eXIf", fixtures::exifBlock(true))));
  // This chunk goes in right before IEND, so metadata has to be noticed after the pixel data as
  // well as before it.
  EXPECT_FALSE(savesPng(fixtures::withChunk(
      plain, "tEXt", fixtures::textChunk("Raw profile type iptc", "x"), false)));
  // Each TIFF differs from an acceptable one in a single option, so each refusal has one cause.
  for (auto options : {fixtures::TiffOptions{.pages = 2}, fixtures::TiffOptions{.exif = true},
                       fixtures::TiffOptions{.gps = true}, fixtures::TiffOptions{.iptc = true}}) {
    pasteboard.place({"public.tiff"}, {{"public.tiff", fixtures::tiff(flat(20, 20), options)}});
    watch->inspectChange();
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(saved().empty());
  EXPECT_TRUE(savesPng(plain));  // the same pixels without metadata pass
}

TEST_F(WatcherTest, AppliesTheSizeBoundsAtTheirEdges) {
  // An 8-pixel checkerboard of two colours: (8, 0) is white, (0, 0) and (8, 8) are black. It
  // compresses so well that even 40,000,000 pixels stay below the byte limit, leaving the
  // dimensions as the only reason to refuse.
  auto oneBit = [](uint32_t w, uint32_t h) {
    return fixtures::png(fixtures::makeImage(w, h, [](uint32_t x, uint32_t y) {
      return (x ^ y) & 8 ? 0xFFFFFFFFu : 0xFF000000u;
    }));
  };
  EXPECT_TRUE(savesPng(oneBit(16, 16)));
  EXPECT_FALSE(savesPng(oneBit(15, 100)));
  EXPECT_FALSE(savesPng(oneBit(100, 15)));
  EXPECT_TRUE(savesPng(oneBit(16000, 2500)));
  EXPECT_FALSE(savesPng(oneBit(16000, 2501)));
  EXPECT_FALSE(savesPng(oneBit(16001, 16)));
}

TEST_F(WatcherTest, ReadsUpToMaxBytesAndNotOneMore) {
  const Bytes plain = fixtures::png(flat(20, 20));
  // Padding changes the file length but not the picture, so the two calls differ by one byte of
  // input only.
  EXPECT_TRUE(savesPng(fixtures::paddedTo(plain, 8'388'608)));
  EXPECT_FALSE(savesPng(fixtures::paddedTo(plain, 8'388'609)));
}

TEST_F(WatcherTest, EncodesWithRowFiltersBeforeRefusingForSize) {
  // Over 8 MiB without row filters, well under with them.
  auto walk = fixtures::randomWalk(1800, 1700);
  // Shows that the lean settings cannot fit this image in the limit, so a successful save must
  // have come from another encoding.
  ASSERT_FALSE(common::encodePng(walk, common::kLeanPng, 8'388'608));
  Bytes input = fixtures::png(walk, common::PngSettings{false, true, 6});
  // The input has to pass the read limit, or the test would be about reading instead of encoding.
  ASSERT_LE(input.size(), 8'388'608u);
  EXPECT_TRUE(savesPng(input));
}

// 1800 by 1700 opaque pixels hold 9,180,000 bytes of colour, and noise hardly compresses, so the
// PNG passes 8,388,608 bytes. The assertions first establish that the input is small enough to
// read and that it decodes, leaving the output size as the cause.
TEST_F(WatcherTest, RefusesAnImageWhosePngExceedsMaxBytes) {
  // JPEG-compressed noise is small; its decoded pixels are not.
  Bytes input = fixtures::tiff(fixtures::noise(1800, 1700), {.jpeg = true});
  ASSERT_LE(input.size(), 8'388'608u);
  auto decoded = common::decodeImage(input, 40'000'000, common::Alpha::straight);
  ASSERT_TRUE(decoded);
  ASSERT_FALSE(common::encodePng(*decoded, common::kCompactPng, 8'388'608));
  pasteboard.place({"public.tiff"}, {{"public.tiff", input}});
  watch->inspectChange();
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(saved().empty());
}

TEST_F(WatcherTest, AChangeDuringTheTickIsLeftToTheNextTick) {
  pasteboard.placePng(fixtures::png(flat(20, 20, 0xFF0000FF)));
  const int64_t first = pasteboard.count;
  const Bytes second = fixtures::png(flat(20, 20, 0xFF00FF00));
  pasteboard.duringRead = [&] {
    pasteboard.duringRead = nullptr;
    ++pasteboard.count;  // the contents are replaced while the first are decoded
    pasteboard.data["public.png"] = second;
  };
  watch->inspectChange();
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(saved().empty());
  // Here the count goes from 2 to 3 during the read. The tick saves nothing and remembers 2, not
  // 3, so the next tick still sees a change and saves it under 3.
  EXPECT_EQ(watch->lastCount(), first);
  watch->inspectChange();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["changeCount"], first + 1);
}

TEST_F(WatcherTest, AMissingFolderDropsSavesUntilItExists) {
  const std::string folder = dir.file("later");
  startWatch(folder);
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  watch->inspectChange();
  EXPECT_TRUE(lines.empty());
  std::filesystem::create_directory(folder);
  watch->inspectChange();  // the same change is not retried
  EXPECT_TRUE(lines.empty());
  // Same pixels, but a new count, and that is what makes the watcher try again.
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  watch->inspectChange();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + std::string(lines[0]["name"])));
}

TEST_F(WatcherTest, NeverWritesThroughALinkOrOverAFile) {
  // A link planted at every possible name is impossible; a folder that is a
  // link to nowhere stands for a target that cannot be created.
  const std::string folder = dir.file("gone");
  std::filesystem::create_symlink(dir.file("nowhere"), folder);
  startWatch(folder);
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  watch->inspectChange();
  // Only the lines are checked, because saved() would list the link itself.
  EXPECT_TRUE(lines.empty());
}

// Runs in real time for about a second, driven by the watcher's own timer instead of direct calls
// to inspectChange.
TEST_F(WatcherTest, TicksOnTheMainQueue) {
  common::MainQueue queue;
  watch->start(queue);
  pasteboard.placePng(fixtures::png(flat(20, 20)));
  auto stop = queue.after(1s, [&] { queue.stop(); });
  queue.run();
  // Later ticks find the count unchanged, so several ticks still give one line.
  EXPECT_EQ(lines.size(), 1u);
  // Two ticks fall in a second.
  size_t queries = std::count(pasteboard.calls.begin(), pasteboard.calls.end(), "changeCount");
  EXPECT_GE(queries, 3u);  // start-up, and at least two ticks
  watch.reset();           // its timer belongs to this queue
}

}  // namespace
