// The content-sharing picker capture over the desktop portal.
#include "grab-agent/picker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "common/byte_source.h"
#include "common/exit.h"
#include "common/image.h"
#include "common/image_reduce.h"
#include "common/owner_file.h"
#include "common/png_encode.h"
#include "grab-agent/file_uri.h"
#include "grab-agent/origin.h"

namespace grab {
namespace {

constexpr uint32_t kMaxPixels = 8192;
// The most pixels a picked image may have: a 16384 x 16384 image, as the
// largest screens give, decoded row by row into the scaling.
constexpr uint64_t kMaxSourcePixels = uint64_t{1} << 28;

// A source that reads nothing more once the capture no longer wants the
// image, so that the decoder gives up at its next read.
class StoppableSource : public common::ByteSource {
 public:
  StoppableSource(common::ByteSource& source, const std::atomic<bool>& stop)
      : source_(source), stop_(stop) {}
  uint64_t size() const override { return source_.size(); }
  size_t readAt(uint64_t offset, void* out, size_t n) override {
    return stop_ ? 0 : source_.readAt(offset, out, n);
  }

 private:
  common::ByteSource& source_;
  const std::atomic<bool>& stop_;
};

bool notBefore(const struct statx_timestamp& t, const struct timespec& since) {
  if (t.tv_sec != since.tv_sec) return t.tv_sec > since.tv_sec;
  return int64_t(t.tv_nsec) >= int64_t(since.tv_nsec);
}

// The reduction's premultiplied colour back to the straight colour PNG stores
// (screenshots are opaque, where both are the same).
void unpremultiply(common::Image& image) {
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    unsigned a = image.rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      image.rgba[i + c] =
          a == 0 ? 0 : uint8_t(std::min(255u, (image.rgba[i + c] * 255u + a / 2) / a));
  }
  image.premultiplied = false;
}

}  // namespace

// One save of a picked image, shared by the main thread and the worker.
struct ScreenshotPicker::Save {
  std::string source;
  struct timespec requested {};
  std::atomic<bool> stop{false};
  common::PendingFile file;  // created on the main thread, written by the worker
  // The worker's results, read on the main thread once it is done.
  bool written = false;
  uint32_t width = 0, height = 0;
  bool portalsOwn = false;  // the portal's file was created for this request
  uint64_t device = 0, inode = 0;

  Save(std::string from, std::string to, struct timespec since)
      : source(std::move(from)), requested(since), file(std::move(to)) {}

  void run() {
    // The file the portal names is opened without following a link, and
    // what was opened is judged, not the path.
    int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME | STATX_MTIME, &st) !=
            0 ||
        !S_ISREG(st.stx_mode)) {
      ::close(fd);
      return;
    }
    device = uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor));
    inode = st.stx_ino;
    // Made for this request when it was born (else last written) after the
    // picker opened: an older file the portal names stays where it is.
    portalsOwn = notBefore((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime, requested);
    auto bytes = common::adoptFileSource(fd);
    if (!bytes) return;
    StoppableSource stoppable(*bytes, stop);
    // The portal gives the picked content in pixels and no scale: one pixel
    // per point; a side beyond the limit is scaled down while decoding.
    auto reduced = common::decodeReduced(
        stoppable,
        [](uint32_t w, uint32_t h) {
          return std::pair{pickedPixels(w, 1.0f), pickedPixels(h, 1.0f)};
        },
        kMaxSourcePixels);
    if (!reduced || stop) return;
    common::Image& image = reduced->image;
    unpremultiply(image);
    auto png = common::encodePng(image);
    if (!png || stop || !file.write(*png)) return;
    width = image.width;
    height = image.height;
    written = true;
  }
};

uint32_t pickedPixels(double points, float pointPixelScale) {
  double product = points * static_cast<double>(pointPixelScale);
  if (std::isnan(product) || product < 1) return 1;
  if (product >= kMaxPixels) return kMaxPixels;
  return static_cast<uint32_t>(product);  // truncated toward zero
}

ScreenshotPicker::ScreenshotPicker(std::string path, Services services)
    : file_(std::move(path)), services_(std::move(services)) {}

ScreenshotPicker::~ScreenshotPicker() {
  *alive_ = false;
  if (save_) save_->stop = true;
}

void ScreenshotPicker::present() {
  // File system times come from the coarse clock.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &requested_);
  request_ =
      services_.portal.screenshot([this](platform::PortalAnswer answer) { answered(answer); });
  services_.emit({{"event", "picker-opened"}});
}

void ScreenshotPicker::finish(const common::Record& record) {
  if (completed_) return;
  completed_ = true;
  // A save still under way stops, and its file never appears.
  if (save_) save_->stop = true;
  if (request_) request_->close();
  services_.outcome(record);
}

void ScreenshotPicker::answered(const platform::PortalAnswer& answer) {
  if (completed_ || services_.suspended()) {
    finish({{"event", "cancelled"}});
    return;
  }
  if (answer.response == 0 && answer.uri) {
    save(*answer.uri);
  } else if (answer.response == 1) {
    finish({{"event", "cancelled"}});
  } else {
    finish({{"event", "error"}});
  }
}

void ScreenshotPicker::save(const std::string& uri) {
  // The portal names a file of its own; anything but a local file is not a
  // screenshot.
  auto source = fileUriPath(uri);
  if (!source) return finish({{"event", "error"}});
  auto job = std::make_shared<Save>(*source, file_, requested_);
  if (!job->file.ok()) return finish({{"event", "error"}});
  save_ = job;
  // However the process ends meanwhile, the unfinished file goes with it.
  int step =
      common::addExitStep([temporary = job->file.temporary()] { ::unlink(temporary.c_str()); });
  services_.background([job] { job->run(); },
                       [this, job, step, alive = alive_] {
                         common::removeExitStep(step);
                         if (*alive) saved(*job);
                       });
}

void ScreenshotPicker::saved(Save& job) {
  if (save_.get() == &job) save_.reset();
  // Gone before the outcome, which may end the process.
  if (completed_ || !job.written) job.file.discard();
  if (completed_) return;  // suspended meanwhile
  // Never replacing a file that stands at the path by now.
  if (!job.written || !job.file.publish()) return finish({{"event", "error"}});
  // The image now lives at our path; the portal's copy would only pile up.
  // Only a copy made for this request, and only while the path still names it.
  struct stat st {};
  if (job.portalsOwn && ::lstat(job.source.c_str(), &st) == 0 &&
      uint64_t(st.st_dev) == job.device && uint64_t(st.st_ino) == job.inode)
    ::unlink(job.source.c_str());

  // The portal does not say where the picked content was: the record names
  // the screen under the pointer, at its top-left corner, with the picked
  // image's size.
  auto origin = captureOrigin(services_.screens);
  if (!origin.empty()) {
    origin["width"] = static_cast<double>(job.width);
    origin["height"] = static_cast<double>(job.height);
  }
  finish({{"event", "captured"}, {"path", file_}, {"origin", origin}});
}

}  // namespace grab
