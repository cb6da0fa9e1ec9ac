/*
 * Blocks until the next boot is due while still servicing the serial line. Both waiting loops pass
 * line activity to ServiceLine, whose answer decides whether the line stays in later polls. Unused
 * stdin lines and the watch flag live in the object, so the same waiter has to serve all cycles of
 * a run.
 */
#include "tools/loadersim/reset_waiter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/loadersim/line_io.h"

namespace loadersim {

ResetWaiter::ResetWaiter(const Options& options, SerialLine& line, std::ostream& log)
    : options_(options), line_(line), log_(log) {}

bool ResetWaiter::Wait() {
  switch (options_.reset) {
    case ResetMode::kNow:
      return true;
    case ResetMode::kAfter:
      WaitFor(options_.reset_after);
      return true;
    case ResetMode::kOnStdin:
      return WaitForStdin();
  }
  return false;
}

bool ResetWaiter::WaitForStdin() {
  for (;;) {
    // Checked before stdin_open_, so resets already read are still honoured after end of input.
    // One read may bring several lines; each call uses up one.
    if (resets_pending_ > 0) {
      --resets_pending_;
      return true;
    }
    if (!stdin_open_) return false;
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {line_.Fd(), POLLIN, 0}};
    // An unwatched line is left out, since a hung-up descriptor would make poll return at once,
    // over and over.
    const nfds_t count = watch_line_ && line_.IsOpen() ? 2 : 1;
    if (::poll(entries, count, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 2 && entries[1].revents != 0) watch_line_ = ServiceLine(entries[1].revents);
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
      // A read can end mid-line, so the tail stays here until its newline arrives.
      stdin_pending_.append(chunk, static_cast<std::size_t>(got));
      std::size_t newline;
      while ((newline = stdin_pending_.find('\n')) != std::string::npos) {
        ++resets_pending_;
        stdin_pending_.erase(0, newline + 1);
      }
    }
  }
}

void ResetWaiter::WaitFor(Millis how_long) {
  const auto deadline = Clock::now() + how_long;
  while (Clock::now() < deadline) {
    pollfd entry{line_.Fd(), POLLIN, 0};
    // With no line to watch, poll serves as a plain sleep until the deadline.
    if (!watch_line_ || !line_.IsOpen()) {
      ::poll(nullptr, 0, PollTimeout(deadline));
      continue;
    }
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    if (ready > 0) watch_line_ = ServiceLine(entry.revents);
  }
}

bool ResetWaiter::ServiceLine(short revents) {
  char chunk[4096];
  // Reads whatever revents says: pending bytes are drained before a hangup is acted on.
  const ssize_t got = ::read(line_.Fd(), chunk, sizeof chunk);
  if (got > 0) {
    log_ << "loadersim: " << got << " byte(s) from the tool before the reset, dropped\n";
    return true;
  }
  // A passing read error keeps the watch, unless poll also flagged a hangup or error.
  if (got < 0 && (errno == EINTR || errno == EAGAIN) && !(revents & (POLLHUP | POLLERR))) {
    return true;
  }
  // The tool closed its port between boots: hold the slave again so the pty
  // stays usable for it to come back.
  if (line_.IsPty() && line_.HoldSlave()) return true;
  // Final for this waiter: nothing sets watch_line_ back to true.
  return false;
}

}  // namespace loadersim
