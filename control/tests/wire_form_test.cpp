#include "control/wire_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace controltest {
namespace {

using control::AddressSize;
using control::HexDigitValue;
using control::HexPairToByte;
using control::IsSendableLine;
using control::IsTerminationRecord;
using control::WireForm;
using testsupport::PrintTo;

using namespace std::string_literals;

TEST(HexDigitValue, MapsBothCasesAndRefusesOthers) {
  const std::string digits = "0123456789ABCDEFabcdef";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]);
  // Most of these characters sit directly beside an accepted range in ASCII, such as '/' before
  // '0', ':' after '9' and '`' before 'a', so a bound that is off by one fails here.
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

// The s suffix matters where a form holds zero bytes, as a plain literal would end at the first
// one. S1030000FC becomes 'S', '1', 03, 00, 00, FC and CR: seven bytes.
INSTANTIATE_TEST_SUITE_P(
    Lines, WireFormTest,
    ::testing::Values(WireCase{"DataRecord", "S1030000FC", "S1\x03\x00\x00\xFC\r"s},
                      WireCase{"LowercaseHex", "S9030000fc", "S9\x03\x00\x00\xFC\r"s},
                      WireCase{"NoPairs", "S5", "S5\r"}, WireCase{"BlankSendsNothingAtAll", "", ""},
                      WireCase{"DataBytesEqualToCr", "S10D0D0D", "S1\x0D\x0D\x0D\r"s},
                      WireCase{"LeadingCharactersUnchanged", "XY00", "XY\x00\r"s}),
    testsupport::CaseName());

struct LineCase {
  const char* name;
  std::string line;
  bool sendable;
};

class IsSendableLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(IsSendableLineTest, TakesBlankLinesAndWholeRecordsOnly) {
  EXPECT_EQ(IsSendableLine(GetParam().line), GetParam().sendable) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IsSendableLineTest,
    ::testing::Values(
        LineCase{"Blank", "", true}, LineCase{"DataRecord", "S1030000FC", true},
        LineCase{"LowercaseHex", "S1050000aabb95", true},
        LineCase{"HeaderWithText", "S00600004844521B", true},
        LineCase{"S3WithData", "S30908000060EB10355A04", true},
        LineCase{"S5Count", "S5030004F8", true}, LineCase{"S7End", "S70508000000F2", true},
        LineCase{"S8End", "S804000000FB", true}, LineCase{"S4OnlyNeedsItsChecksum", "S401FE", true},
        LineCase{"LongestRecord", "S1FF0000" + std::string(504, '0') + "00", true},
        LineCase{"BadChecksum", "S1030000FD", false},
        LineCase{"ChecksumOfTheBytesNotItsComplement", "S103000003", false},
        LineCase{"TornAfterTheCount", "S113", false},
        LineCase{"TornInTheData", "S1130000285F245F2212226A00", false},
        LineCase{"RunOnPastTheCount", "S1030000FCFC", false},
        LineCase{"CountTooSmallForTheAddress", "S10200FD", false},
        LineCase{"S3CountTooSmallForItsAddress", "S304000000FB", false},
        LineCase{"NoChecksum", "S100FF", false}, LineCase{"OnlyTheType", "S1", false},
        LineCase{"OneCharacter", "S", false}, LineCase{"OddDigits", "S1030000F", false},
        // Read in pairs, the digit left over would pass as the checksum's half.
        LineCase{"OddDigitsWhoseCountAndChecksumAddUp", "S1030000F0C", false},
        LineCase{"NonHexDigit", "S1030000FG", false}, LineCase{"Space", "S1 030000FC", false},
        LineCase{"LowercaseS", "s1030000FC", false}, LineCase{"TypeNotADigit", "SA030000FC", false},
        LineCase{"IntelHexData", ":10010000214601360121470136007EFE09D2190140", false},
        LineCase{"IntelHexEnd", ":00000001FF", false}),
    testsupport::CaseName());

TEST(AddressSize, ByRecordType) {
  const std::string types = "0123456789";
  const std::size_t sizes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(AddressSize(types[i]), sizes[i]) << i;
  EXPECT_EQ(AddressSize('A'), 0u);
}

TEST(IsTerminationRecord, TypesSevenEightNine) {
  // Only character 1 is looked at, so "x9" counts as an end while a lone "9" is too short.
  for (const char* end : {"S7", "S8030000FC", "S9030000FC", "x9"}) {
    EXPECT_TRUE(IsTerminationRecord(end)) << end;
  }
  for (const char* other : {"", "S", "S1030000FC", "S0", "S6", "9"}) {
    EXPECT_FALSE(IsTerminationRecord(other)) << other;
  }
}

}  // namespace
}  // namespace controltest
