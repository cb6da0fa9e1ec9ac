#include "tools/loadersim/reset_waiter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/loadersim/line_io.h"

namespace loadersim {

ResetWaiter::ResetWaiter(const Options& options, SerialLine& line, std::ostream& log)
    : options_(options), line_(line), log_(log) {}

bool ResetWaiter::wait() {
  switch (options_.reset) {
    case ResetMode::Now:
      return true;
    case ResetMode::After:
      wait_for(options_.reset_after);
      return true;
    case ResetMode::OnStdin:
      return wait_for_stdin();
  }
  return false;
}

bool ResetWaiter::wait_for_stdin() {
  for (;;) {
    if (resets_pending_ > 0) {
      --resets_pending_;
      return true;
    }
    if (!stdin_open_) return false;
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {line_.fd(), POLLIN, 0}};
    const nfds_t count = watch_line_ && line_.is_open() ? 2 : 1;
    if (::poll(entries, count, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 2 && entries[1].revents != 0) watch_line_ = service_line(entries[1].revents);
    if (entries[0].revents == 0) continue;

    char chunk[256];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      stdin_open_ = false;
    } else if (got == 0) {
      // A last line without its newline still counts.
      if (!stdin_pending_.empty()) ++resets_pending_;
      stdin_pending_.clear();
      stdin_open_ = false;
    } else {
      stdin_pending_.append(chunk, static_cast<std::size_t>(got));
      std::size_t newline;
      while ((newline = stdin_pending_.find('\n')) != std::string::npos) {
        ++resets_pending_;
        stdin_pending_.erase(0, newline + 1);
      }
    }
  }
}

void ResetWaiter::wait_for(Millis how_long) {
  const auto deadline = Clock::now() + how_long;
  while (Clock::now() < deadline) {
    pollfd entry{line_.fd(), POLLIN, 0};
    if (!watch_line_ || !line_.is_open()) {
      ::poll(nullptr, 0, poll_timeout(deadline));
      continue;
    }
    const int ready = ::poll(&entry, 1, poll_timeout(deadline));
    if (ready > 0) watch_line_ = service_line(entry.revents);
  }
}

bool ResetWaiter::service_line(short revents) {
  char chunk[4096];
  const ssize_t got = ::read(line_.fd(), chunk, sizeof chunk);
  if (got > 0) {
    log_ << "loadersim: " << got << " byte(s) from the tool before the reset, dropped\n";
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN) && !(revents & (POLLHUP | POLLERR))) {
    return true;
  }
  // The tool closed its port between boots: hold the slave again so the pty
  // stays usable for it to come back.
  if (line_.is_pty() && line_.hold_slave()) return true;
  return false;
}

}  // namespace loadersim
