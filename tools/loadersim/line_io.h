#pragma once

// Reads and writes on the loader's line with poll() and deadlines, never
// blocking past them. Output goes through one queue, so progress lines queued
// while the image comes in stay in order with the prompts sent after it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/loadersim/line_rate.h"

namespace loadersim {

using Clock = std::chrono::steady_clock;

enum class IoStatus { kOk, kTimeout, kHangup, kFailed };

struct Received {
  IoStatus status = IoStatus::kOk;
  Clock::time_point at{};  // right after the read() that returned the bytes
  std::size_t count = 0;   // bytes appended
  std::string error;
};

struct Sent {
  IoStatus status = IoStatus::kOk;
  Clock::time_point stamp{};  // right after the write() that carried the marked byte
  std::string error;
};

class LineIo {
 public:
  // `bytes_per_second` paces both directions as a serial line at that rate
  // would; zero: as fast as the pty or tty takes them.
  explicit LineIo(int fd, std::uint64_t bytes_per_second = 0);

  // Appends what arrives to `into`; returns at the first read that brings
  // bytes, or at the deadline. Queued output keeps draining meanwhile.
  Received Receive(std::vector<std::uint8_t>& into, Clock::time_point deadline);

  // Writes the queue and then `bytes`, all of it, giving up when the line
  // takes nothing for `idle_limit` (a slow line is fine, a dead one is not).
  // `stamp` is the time right after the write() that took bytes[mark].
  Sent Send(std::span<const std::uint8_t> bytes, std::size_t mark,
            std::chrono::milliseconds idle_limit);
  // Text, marked at its last byte-but-one: the CR of a CR LF line end.
  Sent SendLine(std::string_view text, std::chrono::milliseconds idle_limit);

  // Queues output to go out while receiving; refuses (returns false) rather
  // than let the queue grow past `limit` bytes.
  bool Queue(std::string_view text, std::size_t limit);
  std::size_t Queued() const { return out_.size() - out_head_; }

 private:
  // Writes what the line takes now; false with `sent` filled on a hard error.
  bool WriteSome(Sent& sent, std::size_t mark_index, bool& marked);
  // What the pace lets move now in one direction (all of `wanted` unpaced).
  static std::size_t Allowed(const std::optional<LineRate>& pace, std::size_t wanted);
  // When a paced direction that may move nothing now may move again.
  static std::optional<Clock::time_point> BlockedUntil(const std::optional<LineRate>& pace);

  int fd_;
  std::optional<LineRate> in_pace_;
  std::optional<LineRate> out_pace_;
  std::vector<std::uint8_t> out_;
  std::size_t out_head_ = 0;
};

// Milliseconds left to a deadline, rounded up, as poll() wants them.
int PollTimeout(Clock::time_point deadline);

}  // namespace loadersim
