#pragma once

#include <string>
#include <string_view>

namespace flash {

// A JSON string literal, quotes included, for 8-bit text from anywhere: valid
// UTF-8 passes as it is; each byte that starts no valid sequence becomes
// U+FFFD; control characters, DEL, U+2028 and U+2029 are \u escapes.
std::string JsonString(std::string_view bytes);

// Device text as a terminal or a log may show it: printable ASCII as it is, a
// backslash doubled, every other byte as \xNN, so that nothing the device
// sends can move the cursor or change a terminal's state.
std::string PrintableText(std::string_view bytes);

}  // namespace flash
