#pragma once

// One direction of a serial line at a fixed byte rate, as the schedule of
// when each byte may move: byte k after the line went busy starts k / rate
// seconds after it did, and a line that fell idle has saved nothing up, so
// the next byte starts when it comes. Bytes whose start lies within one slice
// ahead may move now, so the line is served a slice at a time rather than a
// byte at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace loadersim {

class LineRate {
 public:
  using Clock = std::chrono::steady_clock;

  // 57600 baud, 8N1: ten bit times a byte.
  static constexpr std::uint64_t kSerialBytesPerSecond = 5760;

  LineRate(std::uint64_t bytes_per_second, Clock::duration slice)
      : rate_(bytes_per_second), slice_(slice) {}

  // Bytes that may move at `now`; 0 until ready_at().
  std::size_t Allowance(Clock::time_point now) const;
  // The earliest time at which allowance() is not 0.
  Clock::time_point ReadyAt(Clock::time_point now) const;
  // `count` bytes moved at `now`.
  void Moved(std::size_t count, Clock::time_point now);

 private:
  // When byte number `count` after the busy spell began starts.
  Clock::time_point StartOf(std::uint64_t count) const;
  // A byte that starts right as the last one ends keeps the spell going.
  bool Idle(Clock::time_point now) const { return StartOf(moved_) < now; }

  std::uint64_t rate_;
  Clock::duration slice_;
  Clock::time_point busy_since_{};
  std::uint64_t moved_ = 0;  // bytes since busy_since_
};

}  // namespace loadersim
