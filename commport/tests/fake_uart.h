#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commport/serial_device_unix.h"

namespace commporttest {

// A UART behind the port's descriptor, in real time: bytes written wait in
// its transmit queue and leave one after another at the line rate, so a
// write is taken before the device has the bytes, and a flush of the output
// discards what still waits. The line can stall (a device that stops taking
// bytes), and a write can fail as when the adapter is pulled. Reading and
// flushing the input go on to the pseudo-terminal the port really is.
class FakeUart : public commport::DescriptorCalls {
 public:
  using Clock = std::chrono::steady_clock;

  // A serial driver's transmit queue: one page.
  static constexpr std::size_t kQueueSize = 4096;
  // A write waiting for room goes on once this much is free, as a serial
  // driver wakes its writers.
  static constexpr std::size_t kWakeRoom = 256;

  explicit FakeUart(int baud = 57600) : bytes_per_second_(baud / 10.0) {}

  ssize_t Write(int fd, const void* data, std::size_t size) override;
  int Poll(pollfd& port, int timeout_ms) override;
  int Flush(int fd, int queues) override;
  int RaiseModemLines(int fd, int lines) override;
  // Fails with EIO once asked about a stalled line for longer than any wait
  // should ask, so that a wait that never gives up ends all the same.
  int QueuedForSending(int fd, int& queued) override;
  // Never blocks for good: on a stalled line it fails with EIO.
  int Drain(int fd) override;

  // What the driver asked of the port beyond reading and writing, in order:
  // "flush input", "flush output", "flush both", "raise DTR RTS", "drain".
  const std::vector<std::string>& Requests() const { return requests_; }
  void ForgetRequests() { requests_.clear(); }

  // The bytes that have left the UART for the device.
  const std::string& OnTheLine();
  std::size_t Queued();
  // The size asked of each write, in order.
  const std::vector<std::size_t>& WriteSizes() const { return write_sizes_; }
  // When the UART last took a byte from a write.
  Clock::time_point LastTaken() const { return last_taken_; }

  // The line takes no more once this many bytes in all have left.
  void StallAfter(std::size_t bytes) { stall_after_ = bytes; }
  // The next write fails with EIO.
  void FailNextWrite() { fail_next_write_ = true; }

 private:
  // Moves to the line what the time since the last look lets leave.
  void Advance();
  bool Stalled() const { return on_the_line_.size() >= stall_after_; }

  double bytes_per_second_;
  std::string queue_;
  std::string on_the_line_;
  Clock::time_point since_ = Clock::now();
  double leaving_ = 0;  // the part of a byte under way
  Clock::time_point last_taken_{};
  std::size_t stall_after_ = std::numeric_limits<std::size_t>::max();
  bool fail_next_write_ = false;
  // When a stalled line was first asked about; none while it is not stalled.
  std::optional<Clock::time_point> stalled_since_;
  std::vector<std::string> requests_;
  std::vector<std::size_t> write_sizes_;
};

}  // namespace commporttest
