// A small selection owner for the reader's tests, run in a forked process:
// it offers chosen targets and can misbehave on purpose.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct OwnerSpec {
  std::string selection = "CLIPBOARD";
  std::vector<std::pair<std::string, std::string>> targets;  // name, bytes
  size_t chunk = 0;             // above this size data goes incrementally; 0: never
  bool silent = false;          // never answers a request
  bool dieMidTransfer = false;  // exits after the first incremental chunk
  int chunkDelayMs = 0;         // pause before each incremental chunk
  // Plays the desktop's clipboard manager: takes CLIPBOARD_MANAGER (with a
  // window of its own) before the selection.
  bool clipboardManager = false;
};

class TestOwner {
 public:
  // Returns once the owner holds the selection.
  TestOwner(const std::string& display, OwnerSpec spec);
  ~TestOwner();  // kills the owner if it still runs
  TestOwner(const TestOwner&) = delete;
  TestOwner& operator=(const TestOwner&) = delete;
  bool running();

 private:
  pid_t pid_ = -1;
};

}  // namespace testsupport
