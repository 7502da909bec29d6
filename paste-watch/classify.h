// Whether the type identifiers of one pasteboard item describe a screenshot
// that the system put there, judged before any data is read.
#pragma once

#include <set>
#include <span>
#include <string>

namespace pastewatch {

// The two image types a screenshot arrives as.
const std::set<std::string>& imageTypes();

bool screenshotTypes(const std::set<std::string>& types);

// The one-shot "--classify-types" mode: the identifiers after the switch form
// the set; the answer is "true\n" or "false\n" in one unbuffered write to
// standard output. Returns the exit status.
int classifyTypes(std::span<const std::string> identifiers);

}  // namespace pastewatch
