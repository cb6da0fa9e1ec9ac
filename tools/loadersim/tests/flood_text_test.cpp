/*
 * Checks generated flood and noise bytes for an exact size, for line ends that are whole CR LF
 * pairs or absent, and for the same bytes from the same seed. Floods are turned into strings
 * first, so that searches and line walks work on text; noise stays raw because it may hold every
 * value. Sizes at the edges run as parameterised cases.
 */
#include "tools/loadersim/flood_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/case_name.h"

namespace loadersimtest {
namespace {

using loadersim::MakeFlood;
using loadersim::MakeNoise;
using testsupport::PrintTo;

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class FloodSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FloodSize, WithLineEndsIsExactAndWellFormed) {
  const std::string text = AsText(MakeFlood(GetParam(), true, 7));
  ASSERT_EQ(text.size(), GetParam());
  ASSERT_TRUE(text.ends_with("\r\n"));
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      ASSERT_EQ(text[i + 1], '\n') << i;
      EXPECT_LE(i - line_start, 100u);
      // Steps past the CR LF; with the loop's own ++i the extra one below lands on the next line's
      // first character.
      line_start = i + 2;
      ++i;
    } else {
      ASSERT_NE(text[i], '\n') << i;
      ASSERT_NE(text[i], '\0') << i;
    }
  }
}

TEST_P(FloodSize, WithoutLineEndsHasNoneAtAll) {
  const std::string text = AsText(MakeFlood(GetParam(), false, 7));
  ASSERT_EQ(text.size(), GetParam());
  // The length of 3 keeps the NUL in the set, which a plain C string would end at.
  EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
}

// With line ends, 2 leaves room for the CR LF alone, and 102 is the largest size that one line of
// 100 characters can fill.
INSTANTIATE_TEST_SUITE_P(Sizes, FloodSize, ::testing::Values(2u, 3u, 4u, 101u, 102u, 65537u),
                         testsupport::CaseName());

struct FixedCase {
  const char* name;
  std::size_t size;
  std::size_t lines;
};

class FixedLines : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedLines, EveryLineButTheLastHasTheLength) {
  const std::string text = AsText(MakeFlood(GetParam().size, true, 5, 80));
  ASSERT_EQ(text.size(), GetParam().size);
  ASSERT_TRUE(text.ends_with("\r\n"));
  std::size_t line_start = 0;
  std::size_t lines = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr + 2)) {
    ASSERT_EQ(text[cr + 1], '\n');
    // Only the last line may differ: 8240 bytes are 100 lines of 82 and one of 38 characters plus
    // CR LF, while 8201 end in a line of 81.
    if (cr + 2 < text.size()) {
      EXPECT_EQ(cr - line_start, 80u) << "line " << lines;
    }
    line_start = cr + 2;
    ++lines;
  }
  EXPECT_EQ(lines, GetParam().lines);
}

// Whole lines; a short last line; a last line one longer, as no line end
// fits in a single byte.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FixedLines,
    ::testing::Values(FixedCase{.name = "WholeLines", .size = 82 * 100, .lines = 100},
                      FixedCase{.name = "ShortLastLine", .size = 82 * 100 + 40, .lines = 101},
                      FixedCase{.name = "LastLineOneLonger", .size = 82 * 100 + 1, .lines = 100}),
    testsupport::CaseName());

TEST(Flood, SameSeedSameBytesOtherSeedOther) {
  EXPECT_EQ(MakeFlood(50000, true, 1), MakeFlood(50000, true, 1));
  EXPECT_NE(MakeFlood(50000, true, 1), MakeFlood(50000, true, 2));
  EXPECT_EQ(MakeFlood(50000, false, 9), MakeFlood(50000, false, 9));
}

TEST(Noise, ExactSizeEveryByteValueSameForTheSeed) {
  const std::vector<std::uint8_t> noise = MakeNoise(1u << 16, 4);
  ASSERT_EQ(noise.size(), 1u << 16);
  std::vector<bool> seen(256);
  // 65536 bytes average 256 of each value, and the fixed seed makes the outcome the same on each
  // run.
  for (const std::uint8_t byte : noise) seen[byte] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
  EXPECT_EQ(noise, MakeNoise(1u << 16, 4));
  EXPECT_NE(noise, MakeNoise(1u << 16, 5));
}

TEST(Flood, NeverSpellsAWordTheToolsReactTo) {
  for (const bool line_ends : {true, false}) {
    const std::string text = AsText(MakeFlood(1u << 20, line_ends, 3));
    for (const char* word : {"vmfltot", "started", "OKAY", "error", "address", "Now", "Flash",
                             "rom", "Program", "complete"}) {
      EXPECT_EQ(text.find(word), std::string::npos) << word;
    }
  }
}

}  // namespace
}  // namespace loadersimtest
