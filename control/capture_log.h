#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace control {

// The capture file: one console line per line, CR LF line ends, each line's
// bytes exactly as received. Opening truncates.
class CaptureLog {
 public:
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.is_open(); }

  // Flushed to the operating system at once, so a killed program loses no
  // line it has shown. Write errors are not reported.
  void WriteLine(std::string_view line);

 private:
  std::ofstream file_;
};

}  // namespace control
