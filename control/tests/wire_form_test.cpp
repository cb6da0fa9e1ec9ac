#include "control/wire_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace control {
namespace {

using namespace std::string_literals;

TEST(HexDigitValue, MapsBothCasesAndRefusesOthers) {
  const std::string digits = "0123456789ABCDEFabcdef";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
  for (const char other : "gG/:@`\r\n "s) EXPECT_EQ(HexDigitValue(other), -1) << other;
}

TEST(HexPairToByte, HighTimesSixteenPlusLow) {
  EXPECT_EQ(HexPairToByte('0', '0'), 0x00);
  EXPECT_EQ(HexPairToByte('f', 'F'), 0xFF);
  EXPECT_EQ(HexPairToByte('0', 'D'), 0x0D);
  EXPECT_EQ(HexPairToByte('A', '5'), 0xA5);
}

struct WireCase {
  const char* name;
  std::string line;
  std::string wire;
};

class WireFormTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireFormTest, EncodesLine) {
  EXPECT_EQ(WireForm(GetParam().line), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WireFormTest,
    ::testing::Values(WireCase{"DataRecord", "S1030000FC", "S1\x03\x00\x00\xFC\r"s},
                      WireCase{"LowercaseHex", "S9030000fc", "S9\x03\x00\x00\xFC\r"s},
                      WireCase{"NoPairs", "S5", "S5\r"}, WireCase{"BlankSendsNothingAtAll", "", ""},
                      WireCase{"DataBytesEqualToCr", "S10D0D0D", "S1\x0D\x0D\x0D\r"s},
                      WireCase{"LeadingCharactersUnchanged", "XY00", "XY\x00\r"s}),
    testsupport::CaseName());

TEST(IsSendableLine, NeedsTwoCharactersAndEvenHexDigits) {
  for (const char* good : {"", "S1", "S1030000FC", "S1ab", "??00"}) {
    EXPECT_TRUE(IsSendableLine(good)) << good;
  }
  for (const char* bad : {"S", "S1030000F", "S1030000FG", "S1 03", "S10300\t0"}) {
    EXPECT_FALSE(IsSendableLine(bad)) << bad;
  }
}

TEST(IsTerminationRecord, TypesSevenEightNine) {
  for (const char* end : {"S7", "S8030000FC", "S9030000FC", "x9"}) {
    EXPECT_TRUE(IsTerminationRecord(end)) << end;
  }
  for (const char* other : {"", "S", "S1030000FC", "S0", "S6", "9"}) {
    EXPECT_FALSE(IsTerminationRecord(other)) << other;
  }
}

}  // namespace
}  // namespace control
