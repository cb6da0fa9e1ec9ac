#pragma once

#include <string>
#include <string_view>

#include "control/file_access.h"

namespace control {

// The capture file: one console line per line, CR LF line ends, each line's
// bytes exactly as received. Only a regular file is opened, and only then
// truncated.
class CaptureLog {
 public:
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Hands the line and its line end to the operating system in one write, so
  // a killed program loses no line it has shown and never leaves half of one
  // behind. False when the line could not be written whole (nothing of it
  // stays in the file then), when the file is no longer the one its name
  // names (deleted or replaced: nothing is written then), or no log is open.
  bool WriteLine(std::string_view line);

 private:
  OutputFile file_;
  std::string record_;  // the line with its CR LF; reused from line to line
};

}  // namespace control
