#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace control {

// Cuts the received byte stream into device lines. CR ends a line; LF and NUL
// are dropped. An unfinished line is kept for the next chunk, since the poll
// cuts chunks without regard to line ends.
class LineAssembler {
 public:
  // A device that never sends CR must not grow memory: an unfinished line that
  // reaches this length is delivered as a line of its own. A CR that comes
  // right after such a cut ends that same line, so it ends nothing more.
  static constexpr std::size_t kMaxLineLength = 4096;

  // What a waiting line costs besides its bytes. A line is a string of its
  // own (32 bytes here before any text) and a console row later, so a flood
  // of CRs fills the waiting room like text does; and since no byte costs
  // more than this, a 2048-byte chunk never adds more than 64 KiB.
  static constexpr std::size_t kLineCost = 32;

  void Append(std::string_view bytes);

  // The oldest complete line not yet taken, in the order the bytes arrived.
  std::optional<std::string> TakeLine();

  // A purge discards what was received and not delivered: the unfinished
  // line goes, the complete lines stay.
  void DropUnfinished();

  // The complete lines not yet taken, each with kLineCost, and the
  // unfinished line.
  std::size_t WaitingBytes() const { return complete_bytes_ + unfinished_.size(); }

 private:
  void Complete();

  std::deque<std::string> complete_;
  std::size_t complete_bytes_ = 0;
  std::string unfinished_;
  bool cut_ = false;  // the last byte taken was the last of a line cut at the length bound
};

}  // namespace control
