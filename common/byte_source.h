// Bytes to decode, from memory or from a file read piece by piece, so that a
// decoder looks at a file's header before anything more of it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace common {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies up to n bytes from offset; fewer at the end, 0 past it or on a
  // read error.
  virtual size_t readAt(uint64_t offset, void* out, size_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, void* out, size_t n) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file; nothing for a missing path, a directory, a FIFO or a
// device (opening never blocks).
std::unique_ptr<ByteSource> openFileSource(const std::string& path);
// The same over a descriptor the caller opened, which the source now owns
// (closed at once when it is not a regular file).
std::unique_ptr<ByteSource> adoptFileSource(int fd);

// Reads front to back through a source, a buffer at a time, and stops for
// good once limit bytes have been handed out.
class SequentialReader {
 public:
  SequentialReader(ByteSource& source, uint64_t limit);
  // Up to n bytes; fewer only at the end of the source or the limit.
  size_t read(uint8_t* out, size_t n);
  // The next buffer's worth (at most max bytes); empty at the end.
  std::span<const uint8_t> next(size_t max = kBuffer);

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  ByteSource& source_;
  uint64_t limit_;
  uint64_t offset_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace common
