#include "buzz-cue/requests.h"

#include <vector>

namespace buzz {

std::optional<HapticRequest> parseRequest(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    auto colon = line.find(':');
    auto field = line.substr(0, colon);
    if (!field.empty()) fields.push_back(field);
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  if (fields.empty()) return std::nullopt;

  HapticRequest request;
  if (fields.front() == "alignment")
    request.pattern = platform::HapticPattern::alignment;
  else if (fields.front() == "levelChange")
    request.pattern = platform::HapticPattern::levelChange;
  else if (fields.front() == "generic")
    request.pattern = platform::HapticPattern::generic;
  else
    return std::nullopt;
  // A lone "generic" field is both first and last; "twice" alone names no
  // pattern and was refused above.
  request.twice = fields.size() > 1 && fields.back() == "twice";
  return request;
}

}  // namespace buzz
