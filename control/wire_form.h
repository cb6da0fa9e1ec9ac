#pragma once

#include <string>
#include <string_view>

namespace control {

// "0"-"9" -> 0-9, "A"-"F" and "a"-"f" -> 10-15, anything else -> -1.
int HexDigitValue(char digit);

// high * 16 + low, kept to 8 bits.
unsigned char HexPairToByte(char high, char low);

// A line the loader can take: blank, or two characters followed by an even
// number of hexadecimal digits.
bool IsSendableLine(std::string_view line);

// Character 1 is the record type; S7, S8 and S9 end an image.
bool IsTerminationRecord(std::string_view line);

// The loader's record form of one image line (without its line end):
//   character 0 | character 1 | one byte per hex pair | CR
// A blank line has no wire form.
std::string WireForm(std::string_view line);

}  // namespace control
