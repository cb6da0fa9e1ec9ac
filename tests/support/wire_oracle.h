#pragma once

// What the tools put on the wire, worked out on the test side alone, so that
// the tests, the bench and the end-to-end tests check the core's wire form
// against something that is not the core.

#include <string>
#include <string_view>

namespace testsupport {

// "0"-"9" -> 0-9, "A"-"F" and "a"-"f" -> 10-15, anything else -> -1.
int HexValue(char digit);

// The wire form of one image line the loader can take (no line end): its
// first two characters as they are, one byte per hexadecimal pair after
// them, then CR. A blank line sends nothing.
std::string WireForm(std::string_view line);

// Which lines of an image file go out.
enum class ImageWalk {
  kEveryLine,  // portwatch: every line, in order
  // imageloader: from the second line to the first S7, S8 or S9 record (the
  // second line alone when the first is that record); nothing for an image
  // without one, which it refuses.
  kLinePaced,
};

// The bytes a tool sends for a whole image file: its lines ended by CR LF, LF
// or a CR alone, a line of blanks sending nothing, in the walk's order.
std::string ImageWireForm(std::string_view file, ImageWalk walk);

}  // namespace testsupport
