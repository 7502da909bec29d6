// The content-sharing picker capture over the desktop portal.
#include "grab-agent/picker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "common/image.h"
#include "common/owner_file.h"
#include "common/png_encode.h"
#include "grab-agent/file_uri.h"
#include "grab-agent/origin.h"

namespace grab {
namespace {

constexpr uint32_t kMaxPixels = 8192;
// The portal's file is read whole; a screenshot of several large screens
// stays far below this.
constexpr size_t kMaxFileBytes = size_t{512} << 20;

}  // namespace

uint32_t pickedPixels(double points, float pointPixelScale) {
  double product = points * static_cast<double>(pointPixelScale);
  if (std::isnan(product) || product < 1) return 1;
  if (product >= kMaxPixels) return kMaxPixels;
  return static_cast<uint32_t>(product);  // truncated toward zero
}

ScreenshotPicker::ScreenshotPicker(std::string path, Services services)
    : file_(std::move(path)), services_(std::move(services)) {}

void ScreenshotPicker::present() {
  request_ =
      services_.portal.screenshot([this](platform::PortalAnswer answer) { answered(answer); });
  services_.emit({{"event", "picker-opened"}});
}

void ScreenshotPicker::finish(const common::Record& record) {
  if (completed_) return;
  completed_ = true;
  if (request_) request_->close();
  services_.outcome(record);
}

void ScreenshotPicker::answered(const platform::PortalAnswer& answer) {
  if (completed_ || services_.suspended()) {
    finish({{"event", "cancelled"}});
    return;
  }
  if (answer.response == 0 && answer.uri) {
    finish(save(*answer.uri));
  } else if (answer.response == 1) {
    finish({{"event", "cancelled"}});
  } else {
    finish({{"event", "error"}});
  }
}

common::Record ScreenshotPicker::save(const std::string& uri) {
  const common::Record error = {{"event", "error"}};
  // The portal names a file of its own; anything but a regular local file
  // is not a screenshot.
  auto source = fileUriPath(uri);
  if (!source) return error;
  struct stat st {};
  if (::lstat(source->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return error;
  std::string bytes;
  if (!common::readWholeFile(*source, bytes, kMaxFileBytes)) return error;
  auto image =
      common::decodeImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          uint64_t{1} << 28, common::Alpha::straight);
  if (!image || image->width == 0 || image->height == 0) return error;

  // The portal gives the picked content in pixels and no scale: one pixel
  // per point.
  uint32_t width = pickedPixels(image->width, 1.0f);
  uint32_t height = pickedPixels(image->height, 1.0f);
  if (width != image->width || height != image->height) {
    bool straight = !image->premultiplied;
    *image = common::scaleImage(*image, width, height);
    // Averaged as stored: screenshots are opaque, where both forms agree.
    image->premultiplied = !straight;
  }
  auto png = common::encodePng(*image);
  if (!png || !common::writeOwnerOnlyFile(file_, *png)) return error;
  // The image now lives at our path; the portal's copy would only pile up.
  ::unlink(source->c_str());

  // The portal does not say where the picked content was: the record names
  // the screen under the pointer, at its top-left corner, with the picked
  // image's size.
  auto origin = captureOrigin(services_.screens);
  if (!origin.empty()) {
    origin["width"] = static_cast<double>(width);
    origin["height"] = static_cast<double>(height);
  }
  return {{"event", "captured"}, {"path", file_}, {"origin", origin}};
}

}  // namespace grab
