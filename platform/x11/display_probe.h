// The input-monitoring permission for a process that may have started before
// its X server: without a connection of its own, each query tries the
// display afresh.
#pragma once

#include "platform/input_monitoring.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

class ProbingInputMonitoring : public InputMonitoring {
 public:
  // connection may be null (no display when the process started).
  explicit ProbingInputMonitoring(Connection* connection) : connection_(connection) {}
  bool preflight() override;
  void request() override {}

 private:
  Connection* connection_;
};

}  // namespace platform::x11
