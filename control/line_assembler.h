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
  // reaches this length is delivered as a line of its own.
  static constexpr std::size_t kMaxLineLength = 4096;

  void Append(std::string_view bytes);

  // The oldest complete line not yet taken, in the order the bytes arrived.
  std::optional<std::string> TakeLine();

 private:
  std::deque<std::string> complete_;
  std::string unfinished_;
};

}  // namespace control
