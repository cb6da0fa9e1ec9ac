#include "tools/loadersim/line_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace loadersim {
namespace {

constexpr std::size_t kReadChunk = 65536;

std::string os_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

int poll_timeout(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                              : static_cast<int>(ms);
}

Received LineIo::receive(std::vector<std::uint8_t>& into, Clock::time_point deadline) {
  Received result;
  for (;;) {
    pollfd entry{fd_, POLLIN, 0};
    if (queued() > 0) entry.events |= POLLOUT;
    const int ready = ::poll(&entry, 1, poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.status = IoStatus::Failed;
      result.error = os_error("poll");
      return result;
    }
    if (ready == 0) {
      if (Clock::now() < deadline) continue;
      result.status = IoStatus::Timeout;
      return result;
    }
    if (entry.revents & POLLOUT) {
      Sent sent;
      bool marked = false;
      if (!write_some(sent, std::numeric_limits<std::size_t>::max(), marked)) {
        result.status = sent.status;
        result.error = sent.error;
        return result;
      }
    }
    if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;

    const std::size_t old_size = into.size();
    into.resize(old_size + kReadChunk);
    const ssize_t got = ::read(fd_, into.data() + old_size, kReadChunk);
    const auto at = Clock::now();
    const int read_errno = errno;
    if (got > 0) {
      into.resize(old_size + static_cast<std::size_t>(got));
      result.at = at;
      result.count = static_cast<std::size_t>(got);
      return result;
    }
    into.resize(old_size);
    if (got < 0 && read_errno == EINTR) continue;
    if (got < 0 && read_errno == EAGAIN && !(entry.revents & (POLLHUP | POLLERR))) continue;
    // A pty master reads EIO once no one holds the slave; a tty may read 0.
    if (got == 0 || read_errno == EIO || read_errno == EAGAIN) {
      result.status = IoStatus::Hangup;
      result.error = "line hung up";
      return result;
    }
    errno = read_errno;
    result.status = IoStatus::Failed;
    result.error = os_error("read");
    return result;
  }
}

Sent LineIo::send(std::span<const std::uint8_t> bytes, std::size_t mark,
                  std::chrono::milliseconds idle_limit) {
  if (out_head_ == out_.size()) {
    out_.clear();
    out_head_ = 0;
  }
  const std::size_t mark_index = out_.size() + mark;
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  Sent sent;
  bool marked = false;
  auto deadline = Clock::now() + idle_limit;
  while (queued() > 0) {
    const std::size_t before = queued();
    if (!write_some(sent, mark_index, marked)) return sent;
    if (queued() == 0) break;
    if (queued() < before) deadline = Clock::now() + idle_limit;
    pollfd entry{fd_, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, poll_timeout(deadline));
    if (ready < 0 && errno != EINTR) {
      sent.status = IoStatus::Failed;
      sent.error = os_error("poll");
      return sent;
    }
    if (ready == 0 && Clock::now() >= deadline) {
      sent.status = IoStatus::Timeout;
      sent.error = "the line took nothing in time";
      return sent;
    }
  }
  if (!marked) sent.stamp = Clock::now();
  return sent;
}

Sent LineIo::send_line(std::string_view text, std::chrono::milliseconds idle_limit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t mark = text.size() >= 2 ? text.size() - 2 : 0;
  return send(std::span<const std::uint8_t>(data, text.size()), mark, idle_limit);
}

bool LineIo::queue(std::string_view text, std::size_t limit) {
  if (queued() + text.size() > limit) return false;
  if (out_head_ > 0 && out_head_ * 2 > out_.size()) {
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_head_));
    out_head_ = 0;
  }
  out_.insert(out_.end(), text.begin(), text.end());
  return true;
}

bool LineIo::write_some(Sent& sent, std::size_t mark_index, bool& marked) {
  while (out_head_ < out_.size()) {
    const ssize_t wrote = ::write(fd_, out_.data() + out_head_, out_.size() - out_head_);
    const auto at = Clock::now();
    if (wrote > 0) {
      out_head_ += static_cast<std::size_t>(wrote);
      if (!marked && mark_index < out_head_) {
        sent.stamp = at;
        marked = true;
      }
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) return true;
    sent.status = (wrote < 0 && errno == EIO) ? IoStatus::Hangup : IoStatus::Failed;
    sent.error = wrote < 0 ? os_error("write") : "write took nothing";
    return false;
  }
  out_.clear();
  out_head_ = 0;
  return true;
}

}  // namespace loadersim
