#include "tools/loadersim/line_rate.h"

namespace loadersim {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

LineRate::Clock::time_point LineRate::StartOf(std::uint64_t count) const {
  // Rounded up: a byte never starts early. Exact from busy_since_, so a long
  // spell does not drift.
  const std::uint64_t nanos = (count * kNanosPerSecond + rate_ - 1) / rate_;
  return busy_since_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::nanoseconds(static_cast<std::int64_t>(nanos)));
}

std::size_t LineRate::Allowance(Clock::time_point now) const {
  const Clock::time_point since = Idle(now) ? now : busy_since_;
  const std::uint64_t done = Idle(now) ? 0 : moved_;
  const auto ahead = std::chrono::duration_cast<std::chrono::nanoseconds>(now + slice_ - since);
  // Bytes 0 .. ahead * rate start by then.
  const std::uint64_t due = static_cast<std::uint64_t>(ahead.count()) * rate_ / kNanosPerSecond + 1;
  return due > done ? static_cast<std::size_t>(due - done) : 0;
}

LineRate::Clock::time_point LineRate::ReadyAt(Clock::time_point now) const {
  if (Idle(now)) return now;
  const Clock::time_point at = StartOf(moved_) - slice_;
  return at > now ? at : now;
}

void LineRate::Moved(std::size_t count, Clock::time_point now) {
  if (count == 0) return;
  if (Idle(now)) {
    busy_since_ = now;
    moved_ = 0;
  }
  moved_ += count;
}

}  // namespace loadersim
