#include "common/owner_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/process.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(OwnerOnlyFile, IsOwnerOnlyEvenUnderAPermissiveUmask) {
  testsupport::TempDir dir;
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
  EXPECT_FALSE(common::readWholeFile(dir.file("fifo"), out, 100));  // refused, not blocked
  EXPECT_FALSE(common::readWholeFile(dir.file("missing"), out, 100));
  EXPECT_FALSE(common::readWholeFile(dir.file("big"), out, 9));
  EXPECT_TRUE(common::readWholeFile(dir.file("big"), out, 10));
}

}  // namespace
