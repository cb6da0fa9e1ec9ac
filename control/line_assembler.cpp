/*
 * Bytes gather in one unfinished line, which moves to the back of a queue when a CR or the length
 * bound completes it.
 */
#include "control/line_assembler.h"

#include <utility>

namespace control {

void LineAssembler::Append(std::string_view bytes) {
  for (const char byte : bytes) {
    switch (byte) {
      // Leaves cut_ alone, so after a cut at 4096 bytes an LF and then a CR still add no empty
      // line.
      case '\n':
      case '\0':
        break;
      case '\r':
        if (!std::exchange(cut_, false)) Complete();
        break;
      default:
        cut_ = false;
        unfinished_.push_back(byte);
        if (unfinished_.size() == kMaxLineLength) {
          Complete();
          cut_ = true;
        }
        break;
    }
  }
}

void LineAssembler::Complete() {
  complete_bytes_ += unfinished_.size() + kLineCost;
  complete_.push_back(std::exchange(unfinished_, {}));
}

std::optional<std::string> LineAssembler::TakeLine() {
  if (complete_.empty()) return std::nullopt;
  std::string line = std::move(complete_.front());
  complete_.pop_front();
  // Must match what Complete added for this line, or WaitingBytes drifts.
  complete_bytes_ -= line.size() + kLineCost;
  return line;
}

void LineAssembler::DropUnfinished() {
  unfinished_.clear();
  cut_ = false;
}

}  // namespace control
