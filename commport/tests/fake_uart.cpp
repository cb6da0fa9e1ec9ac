/*
 * Plays a serial transmit queue without a thread of its own: what has left is worked out when a
 * call looks. Advance moves bytes from the queue to the line for the time since the last look, so
 * calls that need the queue's state go through it first. Writes fill the queue, waits sleep until
 * enough should have left and look again, and the stall limit stops the movement.
 */
#include "commport/tests/fake_uart.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

namespace commporttest {

void FakeUart::Advance() {
  const Clock::time_point now = Clock::now();
  // At 57600 baud 5760 bytes leave a second: after 1 ms this holds 5.76, so 5 bytes go and 0.76
  // stays for the next look.
  leaving_ += std::chrono::duration<double>(now - since_).count() * bytes_per_second_;
  since_ = now;
  // Stalled() goes first because the limit may be set below what has already left, and the
  // unsigned difference would then wrap.
  const std::size_t may_leave = Stalled() ? 0 : stall_after_ - on_the_line_.size();
  const auto can_leave = static_cast<std::size_t>(std::floor(leaving_));
  const std::size_t leave = std::min({can_leave, queue_.size(), may_leave});
  on_the_line_.append(queue_, 0, leave);
  queue_.erase(0, leave);
  leaving_ -= static_cast<double>(leave);
  // An idle or stalled line saves up no time for later bytes.
  if (queue_.empty() || Stalled()) leaving_ = 0;
}

const std::string& FakeUart::OnTheLine() {
  Advance();
  return on_the_line_;
}

std::size_t FakeUart::Queued() {
  Advance();
  return queue_.size();
}

ssize_t FakeUart::Write(int, const void* data, std::size_t size) {
  write_sizes_.push_back(size);
  Advance();
  if (fail_next_write_) {
    fail_next_write_ = false;
    errno = EIO;
    return -1;
  }
  // A write may be cut short: with 4000 bytes waiting, 96 of 200 are taken.
  const std::size_t taken = std::min(size, kQueueSize - queue_.size());
  if (taken == 0) {
    errno = EAGAIN;
    return -1;
  }
  queue_.append(static_cast<const char*>(data), taken);
  last_taken_ = Clock::now();
  return static_cast<ssize_t>(taken);
}

int FakeUart::Poll(pollfd& port, int timeout_ms) {
  if ((port.events & POLLOUT) == 0) return DescriptorCalls::Poll(port, timeout_ms);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Advance();
    const std::size_t room = kQueueSize - queue_.size();
    if (room >= kWakeRoom || queue_.empty()) {
      port.revents = POLLOUT;
      return 1;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      port.revents = 0;
      return 0;
    }
    // Until enough has left, or to the end of the wait when nothing leaves.
    Clock::time_point wake = deadline;
    if (!Stalled()) {
      // With 4000 bytes waiting, 96 are free and 160 more must leave: about 28 ms at 5760 bytes a
      // second.
      const double seconds = static_cast<double>(kWakeRoom - room) / bytes_per_second_;
      wake = std::min(wake, now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds)));
    }
    std::this_thread::sleep_until(wake);
  }
}

int FakeUart::Flush(int fd, int queues) {
  requests_.emplace_back(queues == TCIFLUSH   ? "flush input"
                         : queues == TCOFLUSH ? "flush output"
                                              : "flush both");
  if (queues != TCIFLUSH) {
    // Bytes whose time has come count as sent before the rest is dropped.
    Advance();
    queue_.clear();
  }
  return DescriptorCalls::Flush(fd, queues);
}

int FakeUart::RaiseModemLines(int fd, int lines) {
  std::string request = "raise";
  if ((lines & TIOCM_DTR) != 0) request += " DTR";
  if ((lines & TIOCM_RTS) != 0) request += " RTS";
  requests_.push_back(request);
  return DescriptorCalls::RaiseModemLines(fd, lines);
}

int FakeUart::QueuedForSending(int, int& queued) {
  queued = static_cast<int>(Queued());
  if (queued == 0 || !Stalled()) {
    // An empty or moving queue ends the stall, so the ten seconds start afresh with the next one.
    stalled_since_.reset();
    return 0;
  }
  if (!stalled_since_) stalled_since_ = Clock::now();
  if (Clock::now() - *stalled_since_ > std::chrono::seconds(10)) {
    errno = EIO;
    return -1;
  }
  return 0;
}

int FakeUart::Drain(int) {
  requests_.emplace_back("drain");
  for (;;) {
    Advance();
    if (queue_.empty()) return 0;
    if (Stalled()) {
      errno = EIO;
      return -1;
    }
    const double seconds = static_cast<double>(queue_.size()) / bytes_per_second_;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

}  // namespace commporttest
