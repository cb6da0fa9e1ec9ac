#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace control {

// "0"-"9" -> 0-9, "A"-"F" and "a"-"f" -> 10-15, anything else -> -1.
int HexDigitValue(char digit);

// high * 16 + low, kept to 8 bits.
unsigned char HexPairToByte(char high, char low);

// A line the loader can take whole: blank, or one S-record. That is "S", a
// type digit "0"-"9", then hexadecimal pairs: the count, which says how many
// pairs follow it and leaves room for the type's address and the checksum;
// the address and data; and the checksum, the ones' complement of the low
// byte of the sum of the count, address and data bytes. Either case of hex.
bool IsSendableLine(std::string_view line);

// Bytes of address in a record of that type digit: 2 for S0, S1, S5 and S9, 3
// for S2, S6 and S8, 4 for S3 and S7; none for the reserved S4, or for what
// is no type digit.
std::size_t AddressSize(char type);

// Character 1 is the record type; S7, S8 and S9 end an image.
bool IsTerminationRecord(std::string_view line);

// An S1, S2 or S3 record: bytes for the flash.
bool IsDataRecord(std::string_view line);

// The part of a line's wire form a byte belongs to.
enum class WirePart {
  kTypeCharacter,  // character 0 or 1 of the line, unchanged
  kDataByte,       // one hexadecimal pair of the rest of the line
  kLineEnd,        // the CR after them
};

// The loader's record form of one image line (without its line end), byte by
// byte in order:
//   character 0 | character 1 | one byte per hex pair | CR
// Each byte goes to `take(byte, part)`; the walk stops at the first `take`
// that returns false, and returns false then. A blank line has no wire form.
template <typename Take>
bool ForEachWireByte(std::string_view line, Take&& take) {
  if (line.empty()) return true;
  for (std::size_t i = 0; i < 2 && i < line.size(); ++i) {
    if (!take(line[i], WirePart::kTypeCharacter)) return false;
  }
  for (std::size_t i = 2; i + 1 < line.size(); i += 2) {
    if (!take(static_cast<char>(HexPairToByte(line[i], line[i + 1])), WirePart::kDataByte)) {
      return false;
    }
  }
  return take('\r', WirePart::kLineEnd);
}

// The whole wire form of one line at once.
std::string WireForm(std::string_view line);

}  // namespace control
