/*
 * Builds S-record text from a type, address and data, and turns lines into wire bytes, the list
 * overload running each line through the single-line one and joining the results.
 */
#include "tools/loadersim/tests/srecord_builders.h"

#include <cstdio>

#include "tests/support/wire_oracle.h"
#include "tools/loadersim/record_decoder.h"

namespace loadersimtest {

using loadersim::AddressSize;

std::string MakeSrecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const std::size_t address_bytes = AddressSize(type);
  std::vector<std::uint8_t> bytes;
  // Counts the address, the data and the checksum byte still to come; it is one byte, so address
  // and data together must stay within 254.
  bytes.push_back(static_cast<std::uint8_t>(address_bytes + data.size() + 1));
  for (std::size_t i = address_bytes; i-- > 0;) {
    bytes.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  // Ones' complement of the sum's low byte: type '9', address 0 and no data give 03 00 00, sum 3,
  // checksum FC, so S9030000FC.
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
  const std::string wire = testsupport::WireForm(line);
  return {wire.begin(), wire.end()};
}

std::vector<std::uint8_t> WireForm(const std::vector<std::string>& lines) {
  std::vector<std::uint8_t> out;
  for (const std::string& line : lines) {
    const std::vector<std::uint8_t> one = WireForm(line);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

}  // namespace loadersimtest
