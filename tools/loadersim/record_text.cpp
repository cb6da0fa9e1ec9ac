/*
 * Renders a decoded record as text, two hex digits per byte with the high half first, so 0x3C
 * becomes "3C".
 */
#include "tools/loadersim/record_text.h"

namespace loadersim {

std::string ToSrecordLine(const Record& record) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(3 + 2 * record.bytes.size());
  line += 'S';
  line += record.type;
  for (const std::uint8_t byte : record.bytes) {
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
  }
  line += '\n';
  return line;
}

}  // namespace loadersim
