/*
 * Queues output pieces from many threads and writes them from one thread of its own. Offer and Put
 * add to the queue under the mutex; Run takes the whole queue as a batch, writes it with the mutex
 * released, then gives the batch's bytes back and wakes the waiters. Pieces that are dropped or
 * fail are counted by their lines, per source as well as in total. The sink must outlive the
 * writer, whose destructor drains the queue.
 */
#include "flash/line_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace flash {

namespace {

std::uint64_t LinesIn(std::string_view text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t CostOf(const std::vector<OutputPiece>& pieces, std::size_t piece_cost) {
  std::size_t cost = 0;
  for (const OutputPiece& piece : pieces) cost += piece.text.size() + piece_cost;
  return cost;
}

}  // namespace

std::size_t DescriptorSink::Write(OutputStream stream, std::string_view text) {
  const int fd = stream == OutputStream::kOut ? out_ : err_;
  std::size_t written = 0;
  while (written < text.size()) {
#ifdef _WIN32
    // The count is an unsigned int and the result an int, so one call asks for at most 1 GiB and
    // the loop carries on with the rest.
    const int put =
        ::_write(fd, text.data() + written,
                 static_cast<unsigned>(std::min<std::size_t>(text.size() - written, 1u << 30)));
#else
    const ssize_t put = ::write(fd, text.data() + written, text.size() - written);
#endif
    if (put > 0) {
      written += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
#ifndef _WIN32
    // A descriptor someone else made non-blocking: wait until it takes more.
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
#endif
    failure_ = put < 0 ? std::strerror(errno) : "nothing was taken";
    break;
  }
  return written;
}

// The thread starts in the last member's initialiser, when the mutex, queue and counters it uses
// already exist.
LineWriter::LineWriter(OutputSink& sink, std::size_t bound)
    : sink_(sink), bound_(bound), thread_([this] { Run(); }) {}

LineWriter::~LineWriter() {
  {
    // Set under the lock, or the thread could miss the wake-up between testing its condition and
    // going to sleep.
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void LineWriter::Admit(std::vector<OutputPiece>& pieces, std::string_view source) {
  held_bytes_ += CostOf(pieces, kPieceCost);
  for (OutputPiece& piece : pieces) {
    queue_.push_back(Entry{.piece = std::move(piece), .source = std::string(source)});
    ++handed_;
  }
  work_.notify_one();
}

bool LineWriter::Offer(std::vector<OutputPiece> pieces, std::string_view source) {
  const std::lock_guard lock(mutex_);
  // A sum equal to the bound still fits: with 4,194,204 bytes held of 4,194,304, a piece of 36
  // characters costs 100 and is taken, and the next is dropped.
  if (held_bytes_ + CostOf(pieces, kPieceCost) > bound_) {
    for (const OutputPiece& piece : pieces) CountNotWritten(piece.text, source, false);
    return false;
  }
  Admit(pieces, source);
  return true;
}

void LineWriter::Put(std::vector<OutputPiece> pieces, std::string_view source) {
  std::unique_lock lock(mutex_);
  const std::size_t cost = CostOf(pieces, kPieceCost);
  // Alone, even a piece past the bound goes: it can wait for nothing else.
  progress_.wait(lock, [&] { return held_bytes_ == 0 || held_bytes_ + cost <= bound_; });
  Admit(pieces, source);
}

void LineWriter::Flush() {
  std::unique_lock lock(mutex_);
  // Fixed on entry, so pieces handed over during the wait do not lengthen it.
  const std::uint64_t until = handed_;
  progress_.wait(lock, [&] { return finished_ >= until; });
}

std::uint64_t LineWriter::LinesDropped() const {
  const std::lock_guard lock(mutex_);
  return dropped_;
}

std::uint64_t LineWriter::LinesFailed() const {
  const std::lock_guard lock(mutex_);
  return failed_;
}

std::uint64_t LineWriter::LinesNotWritten(std::string_view source) const {
  const std::lock_guard lock(mutex_);
  const auto count = not_written_.find(source);
  return count == not_written_.end() ? 0 : count->second;
}

std::string LineWriter::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void LineWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    // At the end too, whatever waits is written first.
    if (queue_.empty()) return;
    std::vector<Entry> batch(std::make_move_iterator(queue_.begin()),
                             std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();
    WriteBatch(batch);
    lock.lock();
    // Given back only after the write, so a batch held up by the reader still counts against the
    // bound. Failed pieces are finished too, so an error leaves neither Flush nor Put waiting.
    for (const Entry& entry : batch) held_bytes_ -= entry.piece.text.size() + kPieceCost;
    finished_ += batch.size();
    progress_.notify_all();
  }
}

void LineWriter::WriteBatch(std::vector<Entry>& batch) {
  // Each run of pieces for one stream goes out in one write; a write that
  // falls short loses every piece it did not finish.
  for (std::size_t first = 0; first < batch.size();) {
    std::size_t end = first;
    std::string text;
    while (end < batch.size() && batch[end].piece.stream == batch[first].piece.stream) {
      text += batch[end].piece.text;
      ++end;
    }
    const std::size_t written = sink_.Write(batch[first].piece.stream, text);
    if (written < text.size()) {
      std::size_t offset = 0;
      const std::lock_guard lock(mutex_);
      if (failure_.empty()) failure_ = sink_.Failure();
      for (std::size_t i = first; i < end; ++i) {
        offset += batch[i].piece.text.size();
        // With pieces of 10, 5 and 8 bytes and 12 written, the ends are 10, 15 and 23: the first
        // went out whole, the other two are counted.
        if (offset > written) CountNotWritten(batch[i].piece.text, batch[i].source, true);
      }
    }
    first = end;
  }
}

void LineWriter::CountNotWritten(std::string_view text, std::string_view source, bool failed) {
  const std::uint64_t lines = LinesIn(text);
  // Text without a newline adds neither a count nor an entry for its source.
  if (lines == 0) return;
  (failed ? failed_ : dropped_) += lines;
  auto count = not_written_.find(source);
  if (count == not_written_.end()) count = not_written_.emplace(std::string(source), 0).first;
  count->second += lines;
}

}  // namespace flash
