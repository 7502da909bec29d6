#include "common/owner_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace common {

int createOwnerOnly(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ::fchmod(fd, 0600);  // a umask can only take bits away; make it exact
  return fd;
}

bool writeAllFd(int fd, const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes) {
  int fd = createOwnerOnly(path);
  if (fd < 0) return false;
  bool ok = writeAllFd(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

bool readWholeFile(const std::string& path, std::string& out, size_t maxBytes) {
  // Non-blocking open: a FIFO at the path must not stall the caller before
  // the type check refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, 0);
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

constexpr const char* kUnfinished = ".unfinished";
constexpr size_t kUnfinishedLength = 11;

std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Renames without replacing what stands at to; where the file system cannot
// say so in one call, a hard link does the same.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
  auto [folder, name] = splitPath(path_);
  std::string pattern = folder + "/." + name + ".XXXXXX" + kUnfinished;
  // Exclusive, never through a link, mode 0600.
  int fd = ::mkostemps(pattern.data(), int(kUnfinishedLength), O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  // Held for as long as the file is written: a run that starts meanwhile
  // leaves it alone.
  ::flock(fd, LOCK_EX);
  fd_ = fd;
  temporary_ = std::move(pattern);
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0 || failed_) return false;
  if (!writeAllFd(fd_, bytes.data(), bytes.size())) failed_ = true;
  return !failed_;
}

bool PendingFile::publish() {
  if (fd_ < 0) return false;
  bool ok = !failed_ && ::fdatasync(fd_) == 0 && renameNoReplace(temporary_, path_);
  if (ok) {
    ::close(fd_);
    fd_ = -1;
    temporary_.clear();
  }
  discard();
  return ok;
}

void PendingFile::discard() {
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  ::close(fd_);
  fd_ = -1;
  temporary_.clear();
}

bool publishOwnerOnlyFile(const std::string& path, std::span<const uint8_t> bytes) {
  PendingFile file(path);
  return file.write(bytes) && file.publish();
}

void removeUnfinishedFiles(const std::string& folder, const std::string& namePrefix) {
  int dirFd = ::open(folder.empty() ? "." : folder.c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) {
    ::close(dirFd);
    return;
  }
  const std::string start = "." + namePrefix;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // ".NAME.XXXXXX.unfinished"
    if (name.size() < start.size() + 7 + kUnfinishedLength ||
        name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - kUnfinishedLength, kUnfinishedLength, kUnfinished) != 0 ||
        name[name.size() - kUnfinishedLength - 7] != '.')
      continue;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a file of ours that nobody holds any more.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dirFd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace common
