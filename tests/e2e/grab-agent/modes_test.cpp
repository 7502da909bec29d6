// One-shot modes and argument vectors: one line or none, the right status,
// never anything on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/grab-agent/agent_fixture.h"

namespace grabtest {
namespace {

// The output must equal the line plus one newline, so a second line or a missing newline fails as
// well. Status 0 is expected for negative answers too: "granted":false and "readable":false are
// results, not failures.
void expectOneLine(const RunResult& result, const std::string& line) {
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, line + "\n");
  EXPECT_EQ(result.err, "");
}

TEST(OneShotModes, PermissionAndRequestAreGrantedOnAReadableDisplay) {
  auto& desk = Desk::get();
  expectOneLine(run({kTool, "--permission"}, desk.env()), R"({"granted":true})");
  expectOneLine(run({kTool, "--request"}, desk.env()), R"({"granted":true})");
}

TEST(OneShotModes, PermissionAndRequestAreRefusedWithoutADisplay) {
  for (const char* mode : {"--permission", "--request"}) {
    SCOPED_TRACE(mode);
    expectOneLine(run({"/usr/bin/env", "-u", "DISPLAY", kTool, mode}), R"({"granted":false})");
    // A display that names no server is the same as none.
    expectOneLine(run({kTool, mode}, {{"DISPLAY", ":4097"}}), R"({"granted":false})");
  }
}

// Colours differ from column to column and row to row. The top byte wraps: x = 12 gives 276
// (0x114), of which the shift keeps 0x14. The row term stays in its own byte only while y * 7 is
// below 256; the 30 rows used here end at 203.
uint32_t varied(int x, int y) {
  return (uint32_t(x * 23) << 24) | (uint32_t(y * 7) << 16) | 0x40FF;
}
// One colour for every pixel. The picture made from it is larger than the varied one, so its size
// cannot be why it is judged unreadable.
uint32_t flat(int, int) { return 0x808080FF; }

TEST(OneShotModes, ValidateJudgesTheFile) {
  TempDir dir;
  writePng(dir.file("varied.png"), 40, 30, varied);
  writePng(dir.file("flat.png"), 100, 100, flat);
  // Same pattern as the readable picture, so only the size differs.
  writePng(dir.file("tiny.png"), 8, 8, varied);
  {
    std::ifstream in(dir.file("varied.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir.file("truncated.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // 33 bytes are the 8-byte PNG signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum): valid dimensions with no pixel data after them.
    std::ofstream(dir.file("header-only.png"), std::ios::binary) << bytes.substr(0, 33);
  }
  std::ofstream(dir.file("text.png")) << "not an image at all\n";
  // The temporary stream creates the file and closes it at once, leaving zero bytes.
  std::ofstream(dir.file("empty.png"));
  ::mkdir(dir.file("folder.png").c_str(), 0700);

  struct Case {
    std::string path;
    bool readable;
  } cases[] = {
      {dir.file("varied.png"), true},     {dir.file("flat.png"), false},
      {dir.file("tiny.png"), false},      {dir.file("missing.png"), false},
      {dir.file("truncated.png"), false}, {dir.file("header-only.png"), false},
      {dir.file("text.png"), false},      {dir.file("empty.png"), false},
      {dir.file("folder.png"), false},    {"", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    // No display is needed to judge a file.
    expectOneLine(run({"/usr/bin/env", "-u", "DISPLAY", kTool, "--validate", c.path}),
                  std::string(R"({"readable":)") + (c.readable ? "true" : "false") + "}");
  }
}

TEST(OneShotModes, VectorsThatMatchNoFormEndSilentlyWithStatusTwo) {
  auto& desk = Desk::get();
  TempDir dir;
  const std::string f = dir.path();
  // Where a folder is passed to a watch or probe form, it exists, so the refusal must come from
  // the shape of the arguments or the shortcut's spelling.
  std::vector<std::vector<std::string>> vectors = {
      {},
      {""},
      {"--permission", "x"},
      {"--request", "x"},
      {"--Permission"},
      {"permission"},
      {"--feedback"},
      {"--feedback", "{}", "x"},
      {"--validate"},
      {"--validate", "a", "b", "c"},
      {"--capture"},
      {"--capture", "a", "b"},
      {"--watch"},
      {"--watch", f},
      {"--watch", f, "Control+Shift+A", "x"},
      {"--Watch", f, "Control+Shift+A"},
      {"--watch ", f, "Control+Shift+A"},
      {"--watch", f, "A"},
      {"--watch", f, "Shift+a"},
      {"--watch-disabled", f, "Option+A"},
      {"--probe", f, "Command+"},
      {"--probe", f, "Command+Plus"},
      {"--watch", f, ""},
      {"--watch", f, "Control + A"},
  };
  for (auto& vector : vectors) {
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), vector.begin(), vector.end());
    std::string shown;
    // Brackets keep empty arguments and stray spaces visible in a failure message: "--watch "
    // shows as [--watch ].
    for (auto& a : vector) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    // The time limit matters here: a vector wrongly accepted as a watch would otherwise keep
    // running.
    auto result = run(argv, desk.env(), "", 5000ms);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
  // Checked once after all vectors: none of them may leave a file in the folder.
  EXPECT_TRUE(listDir(f).empty());
}

}  // namespace
}  // namespace grabtest
