/*
 * Checks the code page 949 conversion through its two public functions, so the same expectations
 * hold for whichever platform half is built in. Tables of named cases cover each direction, and a
 * sweep over lead and second bytes checks that decoding stays in step after a bad pair.
 */
#include "window/cp949/cp949.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;
using window::DecodeCp949;
using window::EncodeCp949;

struct DecodeCase {
  const char* name;
  std::string bytes;
  QString text;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsCodePage949) {
  EXPECT_EQ(DecodeCp949(GetParam().bytes), GetParam().text);
}

// The malformed cases fix how many bytes one U+FFFD stands for: a lead byte before a space uses up
// only itself, so the space survives, while an unmapped pair uses up both bytes.
INSTANTIATE_TEST_SUITE_P(
    Cp949, DecodeTest,
    ::testing::Values(DecodeCase{"Ascii", "Erase OKAY!", QStringLiteral("Erase OKAY!")},
                      DecodeCase{"ControlBytesPassThrough", std::string("a\tb\x1b", 4),
                                 QStringLiteral("a\tb\x1b")},
                      DecodeCase{"Hangul", "\xC7\xD1\xB1\xDB", QStringLiteral("한글")},
                      DecodeCase{"UnifiedHangulExtension", "\x81\x41", QStringLiteral("갂")},
                      DecodeCase{"ByteThatStartsNothing", "a\x80z", QStringLiteral("a\uFFFDz")},
                      DecodeCase{"LeadByteWithoutItsTrail", "ok\xC7", QStringLiteral("ok\uFFFD")},
                      DecodeCase{"LeadByteBeforeAscii", "\xC7 x", QStringLiteral("\uFFFD x")},
                      // A pair of the right form that names no character.
                      DecodeCase{"UnmappedPair", "\xA2\xE8z", QStringLiteral("\uFFFDz")}),
    testsupport::CaseName());

TEST(DecodeCp949, EveryPairAfterALeadByteLeavesWhatFollows) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      // The "z" is itself a valid second byte, which makes it a probe: if A2 E8 were rejected one
      // byte at a time, E8 would pair with "z" and swallow it. The list form also keeps a second
      // byte of 0x00 in the string.
      const std::string bytes{static_cast<char>(lead), static_cast<char>(trail), 'z'};
      const QString text = DecodeCp949(bytes);
      ASSERT_TRUE(text.endsWith(QLatin1Char('z'))) << std::hex << lead << " " << trail;
      ASSERT_LE(text.size(), 4) << std::hex << lead << " " << trail;
    }
  }
}

struct EncodeCase {
  const char* name;
  QString text;
  QByteArray bytes;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesCodePage949) {
  EXPECT_EQ(EncodeCp949(GetParam().text), GetParam().bytes);
}

// The last case is two UTF-16 units in the QString but must give a single "?".
INSTANTIATE_TEST_SUITE_P(
    Cp949, EncodeTest,
    ::testing::Values(EncodeCase{"Ascii", QStringLiteral("L\r"), QByteArray("L\r")},
                      EncodeCase{"Hangul", QStringLiteral("한글"), QByteArray("\xC7\xD1\xB1\xDB")},
                      EncodeCase{"CharacterItLacks", QStringLiteral("aกb"), QByteArray("a?b")},
                      EncodeCase{"OutsideTheBasicPlane", QStringLiteral("x😀"), QByteArray("x?")}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
