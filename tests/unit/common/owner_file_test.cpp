/*
 * Checks how files are written for the owner alone and read back under a size limit, on real files
 * in a temporary folder. writeOwnerOnlyFile creates the file directly under its name, while
 * PendingFile collects the data in a hidden temporary beside it and gives it the final name on
 * publish(). Neither replaces what already stands at the path, links included.
 * removeUnfinishedFiles clears temporaries left by a writer that died and spares those still held
 * by a running one.
 */
#include "common/owner_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(OwnerOnlyFile, IsOwnerOnlyEvenUnderAPermissiveUmask) {
  testsupport::TempDir dir;
  // With a umask of 0 the system takes no permission bits away, so the mode seen below is the one
  // the writer asked for. The old mask is put back before the first ASSERT, which could leave the
  // test early.
  mode_t old = umask(0);
  bool ok = common::writeOwnerOnlyFile(dir.file("a.png"), bytes("data"));
  umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("a.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string back;
  ASSERT_TRUE(common::readWholeFile(dir.file("a.png"), back, 100));
  EXPECT_EQ(back, "data");
}

TEST(OwnerOnlyFile, NeverReplacesAFileNorFollowsAPlantedLink) {
  testsupport::TempDir dir;
  { std::ofstream(dir.file("existing")) << "keep"; }
  std::ofstream(dir.file("target")) << "victim";
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  // A link to nothing is the harder case: an existence check that follows links finds no file, and
  // a plain create would then make "nowhere" through the link.
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);

  EXPECT_FALSE(common::writeOwnerOnlyFile(dir.file("existing"), bytes("new")));
  EXPECT_FALSE(common::writeOwnerOnlyFile(dir.file("link"), bytes("new")));
  EXPECT_FALSE(common::writeOwnerOnlyFile(dir.file("dangling"), bytes("new")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  std::string back;
  ASSERT_TRUE(common::readWholeFile(dir.file("target"), back, 100));
  EXPECT_EQ(back, "victim");
  ASSERT_TRUE(common::readWholeFile(dir.file("existing"), back, 100));
  EXPECT_EQ(back, "keep");
}

TEST(OwnerOnlyFile, MissingFolderFailsWithoutLeavingAnything) {
  testsupport::TempDir dir;
  EXPECT_FALSE(common::writeOwnerOnlyFile(dir.file("missing/a.png"), bytes("x")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(ReadWholeFile, RefusesWhatIsNotARegularFileOrTooLarge) {
  testsupport::TempDir dir;
  std::ofstream(dir.file("big")) << "0123456789";
  std::string out;
  EXPECT_FALSE(common::readWholeFile(dir.path(), out, 100));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opening a fifo for reading normally waits for a writer, and there is none here.
  EXPECT_FALSE(common::readWholeFile(dir.file("fifo"), out, 100));  // refused, not blocked
  EXPECT_FALSE(common::readWholeFile(dir.file("missing"), out, 100));
  // The limit is inclusive: the file has 10 bytes, so 9 refuses it and 10 reads it.
  EXPECT_FALSE(common::readWholeFile(dir.file("big"), out, 9));
  EXPECT_TRUE(common::readWholeFile(dir.file("big"), out, 10));
}

}  // namespace

namespace pending {

// Lists hidden entries too, which is how the tests find stray temporaries. Sorted, because a
// directory has no fixed order.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> all;
  for (auto& entry : std::filesystem::directory_iterator(folder))
    all.push_back(entry.path().filename());
  std::sort(all.begin(), all.end());
  return all;
}

TEST(PendingFile, AppearsUnderItsNameOnlyWhenCompleteAndOwnerOnly) {
  testsupport::TempDir dir;
  mode_t old = umask(0);
  // The temporary is created in the constructor, so the umask needs to be open just for this line.
  common::PendingFile file(dir.file("shot.png"));
  umask(old);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file.write(bytes("first ")));
  // While written: only a hidden temporary beside it, owner-only.
  auto during = names(dir.path());
  ASSERT_EQ(during.size(), 1u);
  // rfind with position 0 tests for a prefix. The name is ".shot.png.", a varying part and
  // ".unfinished", whose 11 characters are compared on the next line.
  EXPECT_EQ(during[0].rfind(".shot.png.", 0), 0u) << during[0];
  EXPECT_EQ(during[0].substr(during[0].size() - 11), ".unfinished");
  struct stat st {};
  ASSERT_EQ(stat(file.temporary().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_TRUE(file.write(bytes("second")));
  ASSERT_TRUE(file.publish());
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"shot.png"});
  std::string back;
  ASSERT_TRUE(common::readWholeFile(dir.file("shot.png"), back, 100));
  EXPECT_EQ(back, "first second");
  ASSERT_EQ(stat(dir.file("shot.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PendingFile, NeverReplacesWhatStandsAtThePathAndLeavesNothingWhenDropped) {
  testsupport::TempDir dir;
  std::ofstream(dir.file("existing")) << "keep";
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
  for (const char* name : {"existing", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(common::publishOwnerOnlyFile(dir.file(name), bytes("new")));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  std::string back;
  ASSERT_TRUE(common::readWholeFile(dir.file("existing"), back, 100));
  EXPECT_EQ(back, "keep");
  {
    // Goes out of scope without publish(), and its destructor must remove the temporary.
    common::PendingFile dropped(dir.file("dropped.png"));
    ASSERT_TRUE(dropped.write(bytes("half")));
  }
  // The two refused publications above must not have left a temporary behind either.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"dangling", "existing"}));
  EXPECT_FALSE(common::publishOwnerOnlyFile(dir.file("missing/a.png"), bytes("x")));
}

TEST(PendingFile, LeftoversOfAKilledWriterGoAtTheNextStartAndNothingElse) {
  testsupport::TempDir dir;
  const std::string leftover = ".Screenshot-clipboard-1.png.AbC123.unfinished";
  // Only the first name qualifies: a dot, the given prefix, a varying part and the ending. The
  // others each miss something; number 4, for example, has no part between ".png" and
  // ".unfinished".
  for (const char* name :
       {".Screenshot-clipboard-1.png.AbC123.unfinished", "Screenshot-clipboard-2.png",
        ".Screenshot-clipboard-3.png", ".other.png.AbC123.unfinished",
        ".Screenshot-clipboard-4.png.unfinished", "notes.txt"})
    std::ofstream(dir.file(name)) << "x";
  // The name fits, but it is a directory and has to stay.
  std::filesystem::create_directory(dir.file(".Screenshot-clipboard-5.png.XyZ789.unfinished"));
  // One that a running writer still holds.
  common::PendingFile running(dir.file("Screenshot-clipboard-6.png"));
  ASSERT_TRUE(running.ok());
  // The varying part is not known in advance, so the name is taken from the object for the
  // expected list.
  const std::string held = std::filesystem::path(running.temporary()).filename();

  common::removeUnfinishedFiles(dir.path(), "Screenshot-clipboard-");
  auto left = names(dir.path());
  EXPECT_EQ(std::count(left.begin(), left.end(), leftover), 0);
  std::vector<std::string> expected = {".Screenshot-clipboard-3.png",
                                       ".Screenshot-clipboard-4.png.unfinished",
                                       ".Screenshot-clipboard-5.png.XyZ789.unfinished",
                                       ".other.png.AbC123.unfinished",
                                       "Screenshot-clipboard-2.png",
                                       "notes.txt",
                                       held};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // The sweep must leave the running writer able to finish, not just leave its file listed.
  EXPECT_TRUE(running.publish());
  // A folder that is not there is no error.
  common::removeUnfinishedFiles(dir.file("missing"), "Screenshot-");
}

}  // namespace pending
