/*
 * Reads bytes at given offsets from memory or a regular file, and puts a bounded front-to-back
 * reader over either. Opening by path ends in adoptFileSource, which checks the descriptor and
 * passes it to a FileSource that closes it. File reads use pread, so the descriptor's own position
 * plays no part.
 */
#include "common/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace common {

size_t MemorySource::readAt(uint64_t offset, void* out, size_t n) {
  if (offset >= bytes_.size()) return 0;
  // The check above keeps this subtraction from wrapping: 10 bytes, offset 8 and n 5 give min(5,
  // 2) = 2.
  size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, count);
  return count;
}

namespace {

class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, void* out, size_t n) override {
    size_t done = 0;
    // size_ is the length at opening, so bytes appended later are not read; if the file has
    // shrunk, pread returns 0 and the loop ends early.
    while (done < n && offset + done < size_) {
      ssize_t got = ::pread(fd_, static_cast<uint8_t*>(out) + done, n - done,
                            static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> openFileSource(const std::string& path) {
  // Non-blocking open: a FIFO at the path must not stall the caller before
  // the type check refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  return adoptFileSource(fd);
}

std::unique_ptr<ByteSource> adoptFileSource(int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

SequentialReader::SequentialReader(ByteSource& source, uint64_t limit)
    : source_(source), limit_(std::min(limit, source.size())) {}

size_t SequentialReader::read(uint8_t* out, size_t n) {
  if (offset_ >= limit_) return 0;
  size_t count = static_cast<size_t>(std::min<uint64_t>(n, limit_ - offset_));
  size_t got = source_.readAt(offset_, out, count);
  offset_ += got;
  return got;
}

// The span points into one reused buffer: the following call overwrites it, and it is freed with
// the reader.
std::span<const uint8_t> SequentialReader::next(size_t max) {
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBuffer);
  size_t got = read(buffer_.get(), std::min(max, kBuffer));
  return {buffer_.get(), got};
}

}  // namespace common
