#include "tools/loadersim/line_rate.h"

#include <gtest/gtest.h>

namespace loadersimtest {
namespace {

using loadersim::LineRate;

using std::chrono::milliseconds;
using Clock = LineRate::Clock;

constexpr std::uint64_t kRate = LineRate::kSerialBytesPerSecond;
const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// A reader or writer as fast as the line lets it: it comes back at each
// ready_at() and moves everything allowed, until `until`. Returns the bytes
// moved.
std::uint64_t MoveGreedily(LineRate& line, Clock::time_point from, Clock::time_point until) {
  std::uint64_t total = 0;
  for (Clock::time_point now = from; now < until; now = line.ReadyAt(now)) {
    const std::size_t allowed = line.Allowance(now);
    EXPECT_GT(allowed, 0u) << "woken before the line was ready";
    line.Moved(allowed, now);
    total += allowed;
  }
  return total;
}

TEST(LineRate, AnIdleLineTakesOneSliceAtOnce) {
  LineRate line(kRate, milliseconds(10));
  // 57.6 byte times fit in 10 ms: bytes 0 to 57 start within it.
  EXPECT_EQ(line.Allowance(kStart), 58u);
  EXPECT_EQ(line.ReadyAt(kStart), kStart);
}

TEST(LineRate, AFullSliceWaitsForTheWire) {
  LineRate line(kRate, milliseconds(10));
  line.Moved(58, kStart);
  EXPECT_EQ(line.Allowance(kStart), 0u);
  // Byte 58 starts 58 / 5760 s in; it may go one slice before that.
  const Clock::time_point ready = line.ReadyAt(kStart);
  EXPECT_EQ(ready - kStart, std::chrono::nanoseconds(10'069'445) - milliseconds(10));
  EXPECT_EQ(line.Allowance(ready), 1u);
}

TEST(LineRate, KeepsTheRateOverLongSpells) {
  for (const auto slice : {milliseconds(0), milliseconds(1), milliseconds(10), milliseconds(50)}) {
    LineRate line(kRate, slice);
    const std::uint64_t seconds = 600;
    const std::uint64_t moved = MoveGreedily(line, kStart, kStart + std::chrono::seconds(seconds));
    // Every byte that starts before the end plus one slice.
    const auto span_ms = seconds * 1000 + static_cast<std::uint64_t>(slice.count());
    EXPECT_EQ(moved, (span_ms * kRate + 999) / 1000) << slice.count() << " ms slices";
  }
}

TEST(LineRate, IdleTimeIsNotSavedUp) {
  LineRate line(kRate, milliseconds(10));
  MoveGreedily(line, kStart, kStart + std::chrono::seconds(1));
  const Clock::time_point later = kStart + std::chrono::seconds(5);
  EXPECT_EQ(line.Allowance(later), 58u);
  const std::uint64_t moved = MoveGreedily(line, later, later + std::chrono::seconds(1));
  EXPECT_EQ(moved, kRate + 58u);
}

TEST(LineRate, PartialMovesKeepTheSchedule) {
  // Moving less than allowed, one byte at a time, never gets ahead of it.
  LineRate line(kRate, milliseconds(10));
  Clock::time_point now = kStart;
  std::uint64_t total = 0;
  while (now < kStart + std::chrono::seconds(2)) {
    if (line.Allowance(now) > 0) {
      line.Moved(1, now);
      ++total;
    }
    now += std::chrono::microseconds(50);
  }
  EXPECT_LE(total, 2 * kRate + 58u);
  EXPECT_GE(total, 2 * kRate);
}

}  // namespace
}  // namespace loadersimtest
