/*
 * Checks the test side's wire form against bytes written out by hand, from a single digit up to
 * whole image files. The line and file cases are tables, and each row's name goes through CaseName
 * to become the name of its test. The file cases run the same kind of input through both walks, so
 * they also fix which lines are left out and where a walk ends.
 */
#include "tests/support/wire_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/case_name.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;
using namespace std::string_literals;

struct LineCase {
  const char* name;
  std::string_view line;
  // A std::string with its own length, because the wire holds zero bytes: built from a plain
  // literal, "S1\x03\x00" would end before the first zero. The s suffix on the rows keeps them.
  std::string wire;
};

class WireFormTest : public ::testing::TestWithParam<LineCase> {};

// The bytes written out by hand, not worked out by any code under test.
TEST_P(WireFormTest, IsTheLinesBytes) {
  EXPECT_EQ(WireForm(GetParam().line), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(Lines, WireFormTest,
                         ::testing::Values(LineCase{"DataRecord", "S1030000FC",
                                                    "S1\x03\x00\x00\xFC\r"s},
                                           LineCase{"LowerCaseDigits", "S1050000aabb94",
                                                    "S1\x05\x00\x00\xAA\xBB\x94\r"s},
                                           LineCase{"TypeCharactersAsTheyAre", "x9FF", "x9\xFF\r"s},
                                           LineCase{"TwoCharactersOnly", "S0", "S0\r"s},
                                           LineCase{"BlankSendsNothing", "", ""}),
                         CaseName());

TEST(HexValueTest, DigitsAndOthers) {
  const std::string_view digits = "0123456789ABCDEF";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(HexValue(digits[i]), static_cast<int>(i)) << digits[i];
  }
  EXPECT_EQ(HexValue('a'), 10);
  EXPECT_EQ(HexValue('f'), 15);
  // Most of these sit right beside a valid range in ASCII: '/' and ':' around the digits, '@' and
  // 'G' around the capitals, '`' and 'g' around the small letters. A bound that is off by one
  // fails here.
  for (const char other : "gG/:@`\r "s) EXPECT_EQ(HexValue(other), -1) << int{other};
}

struct ImageCase {
  const char* name;
  std::string_view file;
  ImageWalk walk;
  std::string wire;
};

class ImageWireFormTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageWireFormTest, IsWhatTheToolSends) {
  EXPECT_EQ(ImageWireForm(GetParam().file, GetParam().walk), GetParam().wire);
}

// Mixes CR LF, a bare LF, a blank line and a last line with no line end, and puts a record after
// the S9, so that the two walks give different bytes.
constexpr std::string_view kImage = "S00600004844521B\r\nS1030000FC\n\nS9030000FC\r\nS1030001FB";

INSTANTIATE_TEST_SUITE_P(
    Files, ImageWireFormTest,
    ::testing::Values(
        ImageCase{"EveryLineAfterTheEndToo", kImage, ImageWalk::kEveryLine,
                  "S0\x06\x00\x00\x48\x44\x52\x1B\r"
                  "S1\x03\x00\x00\xFC\r"
                  "S9\x03\x00\x00\xFC\r"
                  "S1\x03\x00\x01\xFB\r"s},
        ImageCase{"PacedSkipsTheFirstAndStopsAtTheEnd", kImage, ImageWalk::kLinePaced,
                  "S1\x03\x00\x00\xFC\rS9\x03\x00\x00\xFC\r"s},
        ImageCase{"PacedStopsAtS8", "S0\nS804000000FB\nS1030000FC\n", ImageWalk::kLinePaced,
                  "S8\x04\x00\x00\x00\xFB\r"s},
        ImageCase{"PacedFirstLineTheEnd", "S9030000FC\nS1030000FC\nS1030001FB\nS9030000FC\n",
                  ImageWalk::kLinePaced, "S1\x03\x00\x00\xFC\r"s},
        ImageCase{"PacedWithoutAnEndSendsNothing", "S0\nS1030000FC\n", ImageWalk::kLinePaced, ""},
        ImageCase{"EmptyFile", "", ImageWalk::kEveryLine, ""}),
    CaseName());

}  // namespace
}  // namespace testsupport
