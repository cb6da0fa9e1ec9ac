/*
 * Runs a table of byte strings through JsonString and PrintableText and compares both results with
 * literals written out in the row. One input feeds both escapers, so their differences stand side
 * by side: the JSON form keeps valid UTF-8 and puts U+FFFD for bytes that belong to no valid
 * sequence, while the printable form turns each byte past ASCII into \xNN. The rows go from plain
 * text through the control bytes to UTF-8 that is valid, cut short, overlong or out of range.
 */
#include "flash/text_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace flashtest {
namespace {

using flash::JsonString;
using flash::PrintableText;
using testsupport::PrintTo;

// Has to stay an aggregate of at most eleven fields with a `name`: CaseName takes the test's name
// from it, and PrintTo unpacks the other fields to show a failing row.
struct TextCase {
  const char* name;
  // A std::string, so that a row can hold NUL bytes. "EveryControlByte" begins with one, and
  // without the s suffix on its literal the row would be empty.
  std::string bytes;
  std::string json;       // the literal, quotes included
  std::string printable;  // for a terminal
};

class TextFormTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, EscapesWhatCouldHarm) {
  EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json);
  EXPECT_EQ(PrintableText(GetParam().bytes), GetParam().printable);
}

using namespace std::string_literals;

// The JSON column holds one U+FFFD for each refused byte, not one for each broken sequence:
// "ok\xe2\x82" lacks its third byte and gives two, and the five bytes of the overlong slash and
// the surrogate give five.
INSTANTIATE_TEST_SUITE_P(
    Flash, TextFormTest,
    ::testing::Values(
        TextCase{.name = "PlainText",
                 .bytes = "Erase OKAY",
                 .json = "\"Erase OKAY\"",
                 .printable = "Erase OKAY"},
        TextCase{.name = "Empty", .bytes = "", .json = "\"\"", .printable = ""},
        TextCase{.name = "QuoteAndBackslash",
                 .bytes = "a\"b\\c",
                 .json = "\"a\\\"b\\\\c\"",
                 .printable = "a\"b\\\\c"},
        TextCase{.name = "ControlCharacters",
                 .bytes = "\x1b[2J\t\r\n\b"s + '\0' + "\x7f",
                 .json = "\"\\u001b[2J\\t\\r\\n\\u0008\\u0000\\u007f\"",
                 .printable = "\\x1b[2J\\x09\\x0d\\x0a\\x08\\x00\\x7f"},
        TextCase{.name = "EveryControlByte",
                 .bytes = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                          "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                          " "s,
                 .json = "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007"
                         "\\u0008\\t\\n\\u000b\\u000c\\r\\u000e\\u000f"
                         "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
                         "\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f \"",
                 .printable = "\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07"
                              "\\x08\\x09\\x0a\\x0b\\x0c\\x0d\\x0e\\x0f"
                              "\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17"
                              "\\x18\\x19\\x1a\\x1b\\x1c\\x1d\\x1e\\x1f "},
        TextCase{.name = "ValidUtf8Passes",
                 .bytes = "caf\xc3\xa9 \xed\x95\x9c \xf0\x9f\x98\x80",
                 .json = "\"caf\xc3\xa9 \xed\x95\x9c \xf0\x9f\x98\x80\"",
                 .printable = "caf\\xc3\\xa9 \\xed\\x95\\x9c \\xf0\\x9f\\x98\\x80"},
        // Code page 949 text, as the device may send it: not UTF-8.
        TextCase{.name = "Cp949BytesReplaced",
                 .bytes = "\xb0\xa1\xb3\xaa",
                 .json = "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
                 .printable = "\\xb0\\xa1\\xb3\\xaa"},
        TextCase{.name = "TruncatedSequenceAtTheEnd",
                 .bytes = "ok\xe2\x82",
                 .json = "\"ok\\ufffd\\ufffd\"",
                 .printable = "ok\\xe2\\x82"},
        TextCase{.name = "OverlongAndSurrogateRefused",
                 .bytes = "\xc0\xaf\xed\xa0\x80",
                 .json = "\"\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\"",
                 .printable = "\\xc0\\xaf\\xed\\xa0\\x80"},
        TextCase{.name = "PastTheLastCodePoint",
                 .bytes = "\xf4\x90\x80\x80",
                 .json = "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
                 .printable = "\\xf4\\x90\\x80\\x80"},
        TextCase{.name = "LineSeparators",
                 .bytes = "a\xe2\x80\xa8z\xe2\x80\xa9",
                 .json = "\"a\\u2028z\\u2029\"",
                 .printable = "a\\xe2\\x80\\xa8z\\xe2\\x80\\xa9"}),
    testsupport::CaseName());

}  // namespace
}  // namespace flashtest
