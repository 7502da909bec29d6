// paste-watch FOLDER | paste-watch --classify-types [TYPE...]
#include <unistd.h>

#include <string>
#include <vector>

#include "common/exit.h"
#include "common/main_queue.h"
#include "paste-watch/classify.h"
#include "paste-watch/watcher.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--classify-types")
    common::exitNow(pastewatch::classifyTypes(std::span(args).subspan(1)));
  if (args.size() != 1) common::exitNow(1);

  char cwd[4096];
  std::string directory =
      pastewatch::absoluteDirectory(args[0], ::getcwd(cwd, sizeof cwd) ? cwd : "/");
  (void)directory;
  // The clipboard reader is wired here once the X11 realisation exists.
  common::exitNow(1);
}
