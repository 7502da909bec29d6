// Files that only their owner may read and write, from the first byte on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

// Creates the file exclusively with mode 0600 and writes all bytes with plain
// writes. Never follows a link planted at the path and never replaces an
// existing file. On any failure after creation the file is removed, so the
// path holds either the whole content or nothing. Returns success.
bool writeOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes);

// Creates an empty owner-only file exclusively (O_EXCL, O_NOFOLLOW) and
// returns its descriptor, or -1.
int createOwnerOnly(const std::string& path);

// Writes the whole buffer to a descriptor, retrying short writes.
bool writeAllFd(int fd, const void* data, size_t size);

// A file that appears under its final name only once it is complete. It is
// written owner-only under a hidden temporary name in the same folder
// (".NAME.XXXXXX.unfinished", held locked while it exists here) and renamed
// into place by publish(), never replacing anything there. Should the writer
// be killed first, the temporary is left for removeUnfinishedFiles.
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();  // removes the temporary unless it was published
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Whether the temporary was created.
  bool ok() const { return fd_ >= 0; }
  const std::string& temporary() const { return temporary_; }
  bool write(std::span<const uint8_t> bytes);
  // Flushes the content to the disk and renames it into place; false when
  // anything fails or a file already stands at the path (the temporary is
  // then removed).
  bool publish();
  // Removes the temporary now.
  void discard();

 private:
  std::string path_, temporary_;
  int fd_ = -1;
  bool failed_ = false;
};

// writeOwnerOnlyFile through a PendingFile: the path holds the whole content
// or nothing, at every moment.
bool publishOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes);

// Removes the temporaries that killed writers left in the folder for files
// whose names start with namePrefix; one whose writer still runs is kept.
void removeUnfinishedFiles(const std::string& folder, const std::string& namePrefix);

// Reads a whole regular file; false for a missing file, a directory or a
// read error. Files larger than maxBytes are refused.
bool readWholeFile(const std::string& path, std::string& out, size_t maxBytes);

}  // namespace common
