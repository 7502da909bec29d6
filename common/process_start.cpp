#include "common/process_start.h"

#include <csignal>

namespace common {

void setUpProcess() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace common
