#include "tools/loadersim/tests/srecord_builders.h"

#include <cstdio>

#include "tools/loadersim/record_decoder.h"

namespace loadersim::testing {
namespace {

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return 0;
}

}  // namespace

std::string MakeSrecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const std::size_t address_bytes = AddressSize(type);
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(address_bytes + data.size() + 1));
  for (std::size_t i = address_bytes; i-- > 0;) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  bytes.push_back(static_cast<std::uint8_t>(~sum & 0xFFu));

  std::string line = "S";
  line += type;
  for (const std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    line += pair;
  }
  return line;
}

std::vector<std::uint8_t> WireForm(std::string_view line) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < 2 && i < line.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(line[i]));
  }
  for (std::size_t i = 2; i + 1 < line.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(HexValue(line[i]) * 16 + HexValue(line[i + 1])));
  }
  out.push_back(0x0D);
  return out;
}

std::vector<std::uint8_t> WireForm(const std::vector<std::string>& lines) {
  std::vector<std::uint8_t> out;
  for (const std::string& line : lines) {
    const std::vector<std::uint8_t> one = WireForm(line);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

}  // namespace loadersim::testing
