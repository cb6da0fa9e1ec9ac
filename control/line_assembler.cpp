#include "control/line_assembler.h"

#include <utility>

namespace control {

void LineAssembler::Append(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (byte) {
      case '\n':
      case '\0':
        break;
      case '\r':
        complete_.push_back(std::exchange(unfinished_, {}));
        break;
      default:
        unfinished_.push_back(byte);
        if (unfinished_.size() == kMaxLineLength) {
          complete_.push_back(std::exchange(unfinished_, {}));
        }
        break;
    }
  }
}

std::optional<std::string> LineAssembler::TakeLine() {
  if (complete_.empty()) return std::nullopt;
  std::string line = std::move(complete_.front());
  complete_.pop_front();
  return line;
}

}  // namespace control
