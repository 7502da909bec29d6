#include "paste-stamp/stamp.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/owner_file.h"
#include "common/uuid.h"
#include "paste-stamp/file_url.h"

namespace pastestamp {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Only a regular file is read: opening a FIFO or a device could block or
// never end.
bool readImageFile(const std::string& path, std::vector<uint8_t>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string content;
  if (!common::readWholeFile(path, content, kMaxFileBytes)) return false;
  out.assign(content.begin(), content.end());
  return true;
}

}  // namespace

int PasteStamp::run(const std::vector<std::string>& args) {
  probe = !args.empty() && args[0] == "--probe";
  pasteboard = probe ? kProbePrefix + common::uuidText() : platform::kGeneralPasteboard;
  token = common::uuidText();
  marker = kMarkerType;

  // Nothing touches a pasteboard before the write below, so a refused start
  // leaves the clipboard as it was.
  if (probe) {
    png = {0x01, 0x02, 0x03};
  } else {
    if (args.size() != 1) return 1;
    if (!readImageFile(args[0], png)) return 1;
  }
  if (probe) {
    fileURL = fileUrlString(kProbeFilePath);
  } else {
    if (args[0][0] != '/' && cwd_.empty()) return 1;  // no directory to resolve against
    fileURL = fileUrlString(absolutePath(args[0], cwd_));
  }

  item = {{platform::kPngType, png},
          {platform::kFileUrlType, bytesOf(fileURL)},
          {marker, bytesOf(token)},
          {platform::kHtmlType,
           bytesOf("<meta name=\"" + marker + "\" content=\"" + token + "\">")}};
  if (!writer_.writeItem(pasteboard, item)) return 1;
  if (!probe) return 0;

  bool preserved = readBack();
  // The private pasteboard's owner is a process of its own: it is ended
  // whatever the outcome, so a failed probe leaves nothing running.
  writer_.release(pasteboard);
  if (!preserved) return 2;
  out_ << "marked-image-preserved\n";
  return 0;
}

bool PasteStamp::readBack() {
  auto reader = writer_.reader(pasteboard);
  if (!reader) return false;
  auto data = reader->dataForType(platform::kPngType, kMaxProbeBytes);
  if (!data || *data != png) return false;
  auto types = reader->itemTypes();
  if (!types || std::find(types->begin(), types->end(), marker) == types->end()) return false;
  auto url = reader->dataForType(platform::kFileUrlType, kMaxProbeBytes);
  return url && *url == bytesOf(fileURL);
}

}  // namespace pastestamp
