#include "control/wire_form.h"

#include <algorithm>

namespace control {

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

unsigned char HexPairToByte(char high, char low) {
  return static_cast<unsigned char>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

bool IsSendableLine(std::string_view line) {
  if (line.empty()) return true;
  if (line.size() < 2) return false;
  const std::string_view pairs = line.substr(2);
  return pairs.size() % 2 == 0 &&
         std::ranges::all_of(pairs, [](char c) { return HexDigitValue(c) >= 0; });
}

bool IsTerminationRecord(std::string_view line) {
  return line.size() >= 2 && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

std::string WireForm(std::string_view line) {
  std::string wire;
  wire.reserve(line.size() / 2 + 3);
  ForEachWireByte(line, [&wire](char byte, WirePart) {
    wire.push_back(byte);
    return true;
  });
  return wire;
}

}  // namespace control
