/*
 * Checks FloodBytesDue as a running total: rate times elapsed time plus one slice, capped at the
 * flood's size, where a rate of 0 turns pacing off.
 */
#include "tools/loadersim/flood_pacer.h"

#include <gtest/gtest.h>

namespace loadersimtest {
namespace {

using loadersim::FloodBytesDue;

using std::chrono::milliseconds;

TEST(FloodPacer, FirstSliceGoesAtOnce) {
  // 5760 bytes/s over 10 ms is 57.6, rounded down.
  EXPECT_EQ(FloodBytesDue(100000, 5760, milliseconds(10), milliseconds(0)), 57u);
}

TEST(FloodPacer, RateTimesElapsedPlusOneSlice) {
  EXPECT_EQ(FloodBytesDue(100000, 5760, milliseconds(10), milliseconds(990)), 5760u);
  EXPECT_EQ(FloodBytesDue(1u << 30, 36864, milliseconds(10), milliseconds(59990)), 36864u * 60u);
}

TEST(FloodPacer, NeverPastTheEnd) {
  EXPECT_EQ(FloodBytesDue(1000, 5760, milliseconds(10), milliseconds(5000)), 1000u);
}

TEST(FloodPacer, BehindScheduleCatchesUpAtOnce) {
  // Held back for a second: everything due by now, not one more slice.
  const std::size_t before = FloodBytesDue(1u << 20, 10000, milliseconds(10), milliseconds(100));
  // Due by 110 ms are 1100 bytes, by 1110 ms 11100, slice included in both.
  const std::size_t after = FloodBytesDue(1u << 20, 10000, milliseconds(10), milliseconds(1100));
  EXPECT_EQ(after - before, 10000u);
}

TEST(FloodPacer, ZeroRateIsEverythingNow) {
  EXPECT_EQ(FloodBytesDue(12345, 0, milliseconds(10), milliseconds(0)), 12345u);
}

}  // namespace
}  // namespace loadersimtest
