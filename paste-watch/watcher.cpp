#include "paste-watch/watcher.h"

#include <functional>
#include <set>
#include <string_view>
#include <utility>

#include "common/image.h"
#include "common/image_inspect.h"
#include "common/owner_file.h"
#include "common/png_encode.h"
#include "common/uuid.h"
#include "paste-watch/classify.h"

namespace pastewatch {

bool withinBounds(uint64_t width, uint64_t height) {
  if (width < 16 || height < 16) return false;
  if (width > 16'000 || height > 16'000) return false;
  return width * height <= 40'000'000;
}

std::string absoluteDirectory(const std::string& argument, const std::string& cwd) {
  if (!argument.empty() && argument.front() == '/') return argument;
  if (argument.empty()) return cwd;
  return cwd + "/" + argument;
}

PasteWatch::PasteWatch(platform::Pasteboard& pasteboard, std::string directory, Emit emit)
    : pasteboard(pasteboard),
      directory(std::move(directory)),
      last(pasteboard.changeCount()),
      emit(std::move(emit)) {
  // What a killed run was still writing is no save: it goes.
  common::removeUnfinishedFiles(this->directory, "Screenshot-clipboard-");
}

void PasteWatch::start(common::MainQueue& queue) {
  timer = queue.every(kInterval, [this] { inspectChange(); });
}

void PasteWatch::inspectChange() {
  // Cheap tests first; pixels are decoded only for an item that passes all
  // the others, and every buffer is released when the tick ends.
  const int64_t count = pasteboard.changeCount();
  if (count == last) return;
  last = count;  // a refused change is never looked at again

  if (pasteboard.itemCount() != 1) return;
  auto typeList = pasteboard.itemTypes();
  if (!typeList) return;
  std::set<std::string> types(typeList->begin(), typeList->end());
  if (!screenshotTypes(types)) return;

  const std::string type =
      types.count(platform::kPngType) ? platform::kPngType : platform::kTiffType;
  auto data = pasteboard.dataForType(type, static_cast<size_t>(maxBytes));
  if (!data || data->empty() || static_cast<int64_t>(data->size()) > maxBytes) return;

  // A clipboard manager that takes the contents over serves what was just
  // read from the application again: that is no new copy. The same image
  // copied again by an application is.
  const Fingerprint fingerprint{data->size(),
                                std::hash<std::string_view>{}(std::string_view(
                                    reinterpret_cast<const char*>(data->data()), data->size()))};
  const bool sameAsBefore = lastImage == fingerprint;
  lastImage = fingerprint;
  if (sameAsBefore && pasteboard.heldByClipboardManager()) return;

  auto facts = common::inspectImage(*data);
  if (!facts || facts->imageCount != 1) return;
  if (facts->exif || facts->gps || facts->iptc) return;
  if (!withinBounds(facts->width, facts->height)) return;

  // Straight alpha, so the saved file holds exactly the colours it was given.
  auto image = common::decodeImage(*data, 40'000'000, common::Alpha::straight);
  data.reset();
  if (!image || !withinBounds(image->width, image->height)) return;

  // One encoding that suits text, gradients and photographs alike, with a
  // stronger second try for a result just over the bound.
  auto png = common::encodeScreenPng(*image, static_cast<size_t>(maxBytes));
  image.reset();
  if (!png || static_cast<int64_t>(png->size()) > maxBytes) return;

  if (pasteboard.changeCount() != count) return;  // replaced meanwhile: the next tick sees it

  const std::string name = "Screenshot-clipboard-" + common::uuidText() + ".png";
  // Under a hidden name until complete: a folder watcher never sees a
  // growing file, and a killed run leaves no short one.
  if (!common::publishOwnerOnlyFile(directory + "/" + name, *png)) return;
  emit(common::Record{{"name", name}, {"changeCount", count}, {"image", true}});
}

}  // namespace pastewatch
