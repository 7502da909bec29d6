#include "common/exit.h"

#include <unistd.h>

#include <cstdio>

namespace common {

void exitNow(int code) {
  std::fflush(stdout);
  ::_exit(code);
}

}  // namespace common
