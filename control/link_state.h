#pragma once

#include <cstdint>
#include <string>

#include "control/capture_log.h"

namespace control {

// One line of device output: the bytes between two CRs, LF and NUL removed.
using DeviceLine = std::string;

// The main window's link fields; one instance for the program's lifetime.
struct LinkState {
  bool Active = false;
  std::int32_t OkayCount = 0;
  std::int32_t EraseCount = 0;
  std::string ImageFileName;  // imageloader only
  CaptureLog LogFile;         // portwatch only
  bool Logging = false;
};

}  // namespace control
