#include "control/capture_log.h"

namespace control {

bool CaptureLog::Open(const std::string& path) {
  return file_.Open(path) == FileError::kNone;
}

void CaptureLog::Close() {
  file_.Close();
  // A long line once logged does not keep its memory for the log's lifetime.
  std::string().swap(record_);
}

bool CaptureLog::WriteLine(std::string_view line) {
  if (!file_.IsStillNamed()) return false;
  record_.assign(line);
  record_.append("\r\n");
  return file_.Write(record_) == FileError::kNone;
}

}  // namespace control
