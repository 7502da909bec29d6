/*
 * Runs the stamping command against in-memory pasteboards and checks its exit status, its output
 * and the items it writes. The fake writer records each accepted item and later hands a copy back
 * through a fake board, which a test can alter to imitate a lossy round trip. The fixture shares
 * one writer and one output stream between the runs of a test, so a test that repeats runs clears
 * them or counts on what has piled up. Status 0 is success, 1 a refused start or write, and 2 a
 * probe whose item did not come back intact.
 */
#include "paste-stamp/stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/process.h"

namespace {

using platform::Representation;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Upper-case digits only. The tests use regex_match, so a stray newline or prefix around the token
// fails too.
const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// A read-only board that holds one item; its change count stays at 1, so it never looks modified
// between two reads.
class FakeBoard : public platform::Pasteboard {
 public:
  explicit FakeBoard(std::vector<Representation> item) : item_(std::move(item)) {}
  int64_t changeCount() override { return 1; }
  size_t itemCount() override { return 1; }
  std::optional<std::vector<std::string>> itemTypes() override {
    std::vector<std::string> types;
    for (auto& r : item_) types.push_back(r.type);
    return types;
  }
  // An absent type and data longer than maxBytes both give nullopt, so a caller cannot tell them
  // apart here.
  std::optional<Bytes> dataForType(const std::string& type, size_t maxBytes) override {
    for (auto& r : item_)
      if (r.type == type) return r.data.size() <= maxBytes ? std::optional(r.data) : std::nullopt;
    return std::nullopt;
  }

 private:
  std::vector<Representation> item_;
};

class FakeWriter : public platform::PasteboardWriter {
 public:
  bool accept = true;
  bool reachable = true;
  // Runs on the copy made in reader(), so writes still shows the item as it was handed over.
  std::function<void(std::vector<Representation>&)> alter;  // what the round trip does
  std::vector<std::pair<std::string, std::vector<Representation>>> writes;
  std::vector<std::string> released;

  // A refused write is not recorded, which lets tests take an empty list as proof that nothing was
  // written.
  bool writeItem(const std::string& name, const std::vector<Representation>& item) override {
    if (!accept) return false;
    writes.push_back({name, item});
    return true;
  }
  std::unique_ptr<platform::Pasteboard> reader(const std::string& name) override {
    if (!reachable) return nullptr;
    std::vector<Representation> item;
    // The last write under a name wins, as on a real pasteboard. A name never written gives a
    // board whose item has no types, not a null reader.
    for (auto& [n, i] : writes)
      if (n == name) item = i;
    if (alter) alter(item);
    return std::make_unique<FakeBoard>(item);
  }
  void release(const std::string& name) override { released.push_back(name); }
};

class StampTest : public ::testing::Test {
 protected:
  // Each run gets a new stamp object, which is gone on return, so its token is copied out first.
  // The cwd argument does not change the directory of the process.
  int run(std::vector<std::string> args, std::string cwd = "/work") {
    pastestamp::PasteStamp stamp(writer, out, cwd);
    int status = stamp.run(args);
    lastToken = stamp.token;
    return status;
  }
  std::string makeFile(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned.
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
  }
  FakeWriter writer;
  std::ostringstream out;
  testsupport::TempDir dir;
  std::string lastToken;
};

TEST_F(StampTest, WritesTheMarkedItemToTheGeneralPasteboard) {
  // The explicit length of 7 keeps the zero byte; without it the string would end after "PNG" and
  // the test would miss data cut at a zero.
  std::string png = std::string("\x89PNG\0\1\2", 7) + "rest";
  auto path = makeFile("shot 1.png", png);
  ASSERT_EQ(run({path}), 0);
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(writer.writes.size(), 1u);
  auto& [name, item] = writer.writes[0];
  EXPECT_EQ(name, platform::kGeneralPasteboard);
  ASSERT_EQ(item.size(), 4u);
  EXPECT_EQ(item[0].type, "public.png");
  EXPECT_EQ(item[0].data, bytesOf(png));
  EXPECT_EQ(item[1].type, "public.file-url");
  EXPECT_EQ(textOf(item[1].data), "file://" + dir.path() + "/shot%201.png");
  EXPECT_EQ(item[2].type, "dev.velmora.clipboard-image");
  // The same token must appear in the marker and in the HTML, so it is read from the first and
  // used to build the second.
  std::string token = textOf(item[2].data);
  EXPECT_TRUE(std::regex_match(token, kUuid)) << token;
  EXPECT_EQ(item[3].type, "public.html");
  EXPECT_EQ(textOf(item[3].data),
            "<meta name=\"dev.velmora.clipboard-image\" content=\"" + token + "\">");
  EXPECT_TRUE(writer.released.empty());
}

TEST_F(StampTest, RelativePathBecomesAnAbsoluteUrl) {
  makeFile("x.png", "png");
  ASSERT_EQ(run({"./x.png"}, dir.path()), 1);  // the file is read relative to the process
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(run({"x.png"}, dir.path()), 0);
  EXPECT_EQ(textOf(writer.writes.back().second[1].data), "file://" + dir.path() + "/x.png");
  // The working directory belongs to the whole process, so it is moved out of the temporary
  // directory before the next test.
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(StampTest, EveryRunHasItsOwnToken) {
  auto path = makeFile("x.png", "png");
  ASSERT_EQ(run({path}), 0);
  std::string first = lastToken;
  ASSERT_EQ(run({path}), 0);
  EXPECT_NE(first, lastToken);
  EXPECT_NE(writer.writes[0].second[2].data, writer.writes[1].second[2].data);
}

TEST_F(StampTest, RefusedStartsWriteNothing) {
  auto file = makeFile("x.png", "png");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so a command that simply
  // opened it would hang here instead of failing.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> cases = {
      {}, {file, file}, {dir.file("missing.png")}, {dir.file("folder")}, {dir.file("fifo")}, {""},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 1) << (args.empty() ? "(none)" : args[0]);
  }
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_EQ(out.str(), "");
}

TEST_F(StampTest, RefusedWriteIsStatusOneInBothModes) {
  // Nothing reaches the board in either mode, so the probe gives 1 here, not the 2 it gives when
  // an accepted item fails to come back.
  writer.accept = false;
  EXPECT_EQ(run({makeFile("x.png", "png")}), 1);
  EXPECT_EQ(run({"--probe"}), 1);
  EXPECT_EQ(out.str(), "");
}

TEST_F(StampTest, ProbeRoundTripsThroughAPrivatePasteboard) {
  for (auto args : {std::vector<std::string>{"--probe"},
                    std::vector<std::string>{"--probe", "ignored", "too"}}) {
    // Both passes share the writer and the stream, so leftovers of the first would break the exact
    // counts and text of the second.
    out.str("");
    writer.writes.clear();
    writer.released.clear();
    ASSERT_EQ(run(args), 0);
    EXPECT_EQ(out.str(), "marked-image-preserved\n");
    ASSERT_EQ(writer.writes.size(), 1u);
    auto& [name, item] = writer.writes[0];
    std::string prefix = "dev.velmora.paste-stamp-probe.";
    ASSERT_EQ(name.substr(0, prefix.size()), prefix);
    std::string nameUuid = name.substr(prefix.size());
    EXPECT_TRUE(std::regex_match(nameUuid, kUuid));
    // The board name and the marker carry separate identifiers.
    EXPECT_NE(nameUuid, lastToken);
    EXPECT_EQ(item[0].data, (Bytes{1, 2, 3}));
    EXPECT_EQ(textOf(item[1].data), "file:///fixture/Screenshot.png");
    EXPECT_EQ(writer.released, std::vector<std::string>{name});
  }
}

TEST_F(StampTest, ProbeFailsWhenARepresentationDoesNotComeBack) {
  using Alter = std::function<void(std::vector<Representation>&)>;
  // Positions follow the written order: 0 is the image, 1 the URL, 2 the marker. Even one added
  // byte has to count as a loss.
  const std::vector<std::pair<std::string, Alter>> cases = {
      {"png changed", [](auto& item) { item[0].data.push_back(4); }},
      {"png missing", [](auto& item) { item.erase(item.begin()); }},
      {"marker missing", [](auto& item) { item.erase(item.begin() + 2); }},
      {"url changed", [](auto& item) { item[1].data.push_back('\n'); }},
      {"url missing", [](auto& item) { item.erase(item.begin() + 1); }},
      {"nothing", [](auto& item) { item.clear(); }},
  };
  for (const auto& [what, alter] : cases) {
    writer.alter = alter;
    writer.released.clear();
    EXPECT_EQ(run({"--probe"}), 2) << what;
    // The stream is not cleared between cases, so output from an earlier failing probe would show
    // up here as well.
    EXPECT_EQ(out.str(), "") << what;
    EXPECT_EQ(writer.released.size(), 1u) << what;  // no owner is left behind
  }
  // An empty function switches the altering off, so the status 2 below comes from the missing
  // reader alone.
  writer.alter = nullptr;
  writer.reachable = false;
  EXPECT_EQ(run({"--probe"}), 2);
}

}  // namespace
