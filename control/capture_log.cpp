#include "control/capture_log.h"

namespace control {

bool CaptureLog::Open(const std::string& path) {
  Close();
  // Binary, so that the CR LF line end is written the same on every platform.
  file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  return file_.is_open();
}

void CaptureLog::Close() {
  if (file_.is_open()) file_.close();
  file_.clear();
}

void CaptureLog::WriteLine(std::string_view line) {
  if (!file_.is_open()) return;
  file_.write(line.data(), static_cast<std::streamsize>(line.size()));
  file_.write("\r\n", 2);
  file_.flush();
}

}  // namespace control
