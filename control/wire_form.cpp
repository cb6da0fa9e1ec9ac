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

std::size_t AddressSize(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

bool IsSendableLine(std::string_view line) {
  if (line.empty()) return true;
  if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
  const std::string_view pairs = line.substr(2);
  if (pairs.size() % 2 != 0 ||
      !std::ranges::all_of(pairs, [](char c) { return HexDigitValue(c) >= 0; })) {
    return false;
  }
  // A line cut short or run on: the count no longer matches what follows it.
  const std::size_t count = HexPairToByte(pairs[0], pairs[1]);
  // The line has at least four characters here, so the subtraction cannot wrap. Requiring a count
  // of one or more also ensures that the last pair is not the count itself.
  if (count != pairs.size() / 2 - 1 || count < AddressSize(line[1]) + 1) return false;
  unsigned sum = 0;
  // The last pair stays out of the sum: S1030000FC adds 03 + 00 + 00 = 03, whose complement is FC.
  for (std::size_t i = 0; i + 2 < pairs.size(); i += 2) {
    sum += HexPairToByte(pairs[i], pairs[i + 1]);
  }
  const unsigned checksum = HexPairToByte(pairs[pairs.size() - 2], pairs[pairs.size() - 1]);
  return (~sum & 0xFFu) == checksum;
}

bool IsTerminationRecord(std::string_view line) {
  return line.size() >= 2 && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

bool IsDataRecord(std::string_view line) {
  return line.size() >= 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3';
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
