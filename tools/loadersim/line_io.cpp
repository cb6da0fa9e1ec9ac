/*
 * Moves bytes between the line's descriptor and memory, with poll() and deadlines deciding how
 * long to wait. Send and Queue both append to out_, and out_head_ marks how much of it has been
 * written. WriteSome drains that queue, called from Send until it is empty and from Receive while
 * it waits for input. On a paced line, Allowed caps a transfer beforehand and Moved books it
 * afterwards, so the two belong together around every read or write.
 */
#include "tools/loadersim/line_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

namespace loadersim {
namespace {

constexpr std::size_t kReadChunk = 65536;
// A paced line is served in slices this long: 57 bytes at 57600 baud, fine
// beside the tools' 50 ms poll.
constexpr std::chrono::milliseconds kPaceSlice{10};

// Reads errno, so it has to run before another call can change it.
std::string OsError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

LineIo::LineIo(int fd, std::uint64_t bytes_per_second) : fd_(fd) {
  if (bytes_per_second > 0) {
    in_pace_.emplace(bytes_per_second, kPaceSlice);
    out_pace_.emplace(bytes_per_second, kPaceSlice);
  }
}

std::size_t LineIo::Allowed(const std::optional<LineRate>& pace, std::size_t wanted) {
  return pace ? std::min(wanted, pace->Allowance(Clock::now())) : wanted;
}

// Empty means the direction may move now, or has no pace at all. One clock reading serves both
// questions, so they cannot disagree.
std::optional<Clock::time_point> LineIo::BlockedUntil(const std::optional<LineRate>& pace) {
  const auto now = Clock::now();
  if (!pace || pace->Allowance(now) > 0) return std::nullopt;
  return pace->ReadyAt(now);
}

int PollTimeout(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounding down would turn the last 0.4 ms into a timeout of 0 and make the caller spin until
  // the deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

// Polls at least once even when the deadline has passed, so bytes already waiting are still
// returned.
Received LineIo::Receive(std::vector<std::uint8_t>& into, Clock::time_point deadline) {
  Received result;
  for (;;) {
    // A paced direction with nothing allowed now is not polled for; the wait
    // ends when it may move again.
    const std::optional<Clock::time_point> read_blocked = BlockedUntil(in_pace_);
    const std::optional<Clock::time_point> write_blocked =
        Queued() > 0 ? BlockedUntil(out_pace_) : std::nullopt;
    Clock::time_point wake = deadline;
    if (read_blocked) wake = std::min(wake, *read_blocked);
    if (write_blocked) wake = std::min(wake, *write_blocked);
    pollfd entry{fd_, 0, 0};
    if (!read_blocked) entry.events |= POLLIN;
    if (Queued() > 0 && !write_blocked) entry.events |= POLLOUT;
    const int ready = ::poll(&entry, 1, PollTimeout(wake));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.status = IoStatus::kFailed;
      result.error = OsError("poll");
      return result;
    }
    if (ready == 0) {
      // The wait may have ended for a pace, before the caller's deadline; go round and poll for
      // the direction that has opened.
      if (Clock::now() < deadline) continue;
      result.status = IoStatus::kTimeout;
      return result;
    }
    if (entry.revents & POLLOUT) {
      Sent sent;
      bool marked = false;
      // No index reaches the maximum, so this drain stamps nothing; the mark belongs to Send.
      if (!WriteSome(sent, std::numeric_limits<std::size_t>::max(), marked)) {
        result.status = sent.status;
        result.error = sent.error;
        return result;
      }
    }
    if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // poll() would report the hangup again at once, so without the sleep this loop would spin
    // until the pace opens.
    if (read_blocked) {
      // A hangup shows whatever we asked for; it is read once the pace lets.
      std::this_thread::sleep_until(wake);
      if (Clock::now() >= deadline) {
        result.status = IoStatus::kTimeout;
        return result;
      }
      continue;
    }

    const std::size_t room = Allowed(in_pace_, kReadChunk);
    const std::size_t old_size = into.size();
    // Grown for the largest read allowed, then cut back to what came; the failure paths restore
    // the old size, leaving the caller's bytes as they were.
    into.resize(old_size + room);
    const ssize_t got = ::read(fd_, into.data() + old_size, room);
    const auto at = Clock::now();
    const int read_errno = errno;
    if (got > 0) {
      into.resize(old_size + static_cast<std::size_t>(got));
      if (in_pace_) in_pace_->Moved(static_cast<std::size_t>(got), at);
      result.at = at;
      result.count = static_cast<std::size_t>(got);
      return result;
    }
    into.resize(old_size);
    if (got < 0 && read_errno == EINTR) continue;
    // Nothing to read after all, so poll again. With a hangup or error flagged, going round would
    // never end, so that case falls through to kHangup.
    if (got < 0 && read_errno == EAGAIN && !(entry.revents & (POLLHUP | POLLERR))) continue;
    // A pty master reads EIO once no one holds the slave; a tty may read 0.
    if (got == 0 || read_errno == EIO || read_errno == EAGAIN) {
      result.status = IoStatus::kHangup;
      result.error = "line hung up";
      return result;
    }
    errno = read_errno;
    result.status = IoStatus::kFailed;
    result.error = OsError("read");
    return result;
  }
}

Sent LineIo::Send(std::span<const std::uint8_t> bytes, std::size_t mark,
                  std::chrono::milliseconds idle_limit) {
  if (out_head_ == out_.size()) {
    out_.clear();
    out_head_ = 0;
  }
  // Position of the marked byte within out_, counting what is queued before it: with 8 bytes in
  // out_ and mark 4 it is 12. It stays valid because out_ is not shifted until the queue is empty.
  const std::size_t mark_index = out_.size() + mark;
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  Sent sent;
  bool marked = false;
  auto deadline = Clock::now() + idle_limit;
  while (Queued() > 0) {
    const std::size_t before = Queued();
    if (!WriteSome(sent, mark_index, marked)) return sent;
    if (Queued() == 0) break;
    // Progress renews the limit, so it bounds the silence and not the whole transfer.
    if (Queued() < before) deadline = Clock::now() + idle_limit;
    if (const auto blocked = BlockedUntil(out_pace_)) {
      // The line is busy with what went before, not dead.
      std::this_thread::sleep_until(*blocked);
      deadline = std::max(deadline, Clock::now() + idle_limit);
      continue;
    }
    pollfd entry{fd_, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    if (ready < 0 && errno != EINTR) {
      sent.status = IoStatus::kFailed;
      sent.error = OsError("poll");
      return sent;
    }
    // What was not written stays queued and would go out ahead of the next output.
    if (ready == 0 && Clock::now() >= deadline) {
      sent.status = IoStatus::kTimeout;
      sent.error = "the line took nothing in time";
      return sent;
    }
  }
  // Reached with no bytes to send, or a mark beyond them; the stamp is then the time the queue ran
  // empty.
  if (!marked) sent.stamp = Clock::now();
  return sent;
}

Sent LineIo::SendLine(std::string_view text, std::chrono::milliseconds idle_limit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  // "Erase OKAY" with its CR LF is 12 characters, so the mark is 10, the CR.
  const std::size_t mark = text.size() >= 2 ? text.size() - 2 : 0;
  return Send(std::span<const std::uint8_t>(data, text.size()), mark, idle_limit);
}

bool LineIo::Queue(std::string_view text, std::size_t limit) {
  if (Queued() + text.size() > limit) return false;
  // Drops the written part only once it is more than half of out_, so the cost of shifting stays
  // small per byte queued.
  if (out_head_ > 0 && out_head_ * 2 > out_.size()) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_head_));
    out_head_ = 0;
  }
  out_.insert(out_.end(), text.begin(), text.end());
  return true;
}

bool LineIo::WriteSome(Sent& sent, std::size_t mark_index, bool& marked) {
  while (out_head_ < out_.size()) {
    const std::size_t room = Allowed(out_pace_, out_.size() - out_head_);
    // Something is still queued here, so zero room means the pace is used up; the rest waits for a
    // later call.
    if (room == 0) return true;
    const ssize_t wrote = ::write(fd_, out_.data() + out_head_, room);
    const auto at = Clock::now();
    if (wrote > 0) {
      out_head_ += static_cast<std::size_t>(wrote);
      if (out_pace_) out_pace_->Moved(static_cast<std::size_t>(wrote), at);
      if (!marked && mark_index < out_head_) {
        sent.stamp = at;
        marked = true;
      }
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    // The line is full, which is no error: true with bytes still queued tells the caller to wait.
    if (wrote < 0 && errno == EAGAIN) return true;
    sent.status = (wrote < 0 && errno == EIO) ? IoStatus::kHangup : IoStatus::kFailed;
    sent.error = wrote < 0 ? OsError("write") : "write took nothing";
    return false;
  }
  out_.clear();
  out_head_ = 0;
  return true;
}

}  // namespace loadersim
