#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace flash {

enum class OutputStream { kOut, kErr };

// Where the writer's thread puts the text. It may block as long as the
// reader makes it: that is what the thread is for.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // How much of `text` went out: all of it, or less after an error.
  virtual std::size_t Write(OutputStream stream, std::string_view text) = 0;
  // Why the last Write fell short.
  virtual std::string Failure() const = 0;
};

// Standard output and standard error by their descriptors, each write
// carried on through interruptions, partial writes and a non-blocking file.
class DescriptorSink : public OutputSink {
 public:
  DescriptorSink(int out, int err) : out_(out), err_(err) {}
  std::size_t Write(OutputStream stream, std::string_view text) override;
  std::string Failure() const override { return failure_; }

 private:
  const int out_;
  const int err_;
  std::string failure_;  // only the writer's thread touches it
};

struct OutputPiece {
  OutputStream stream = OutputStream::kOut;
  std::string text;
};

// The one writer of every port's output: the ports hand their lines over and
// go on at once, and a thread of its own writes them in the order they came.
// A reader that does not keep up makes the lines wait in memory, up to
// `bound` bytes; past it they are dropped and counted, so that no device
// ever waits for the output.
class LineWriter {
 public:
  static constexpr std::size_t kDefaultBound = std::size_t{4} << 20;
  // What one piece costs against the bound beside its text, so that a flood
  // of empty pieces is bounded too.
  static constexpr std::size_t kPieceCost = 64;

  explicit LineWriter(OutputSink& sink, std::size_t bound = kDefaultBound);
  // Writes everything still waiting, however long the reader takes.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Never waits. The pieces are taken together or, when they would carry
  // the waiting text past the bound, dropped together: false, and their
  // lines counted against `source`.
  bool Offer(std::vector<OutputPiece> pieces, std::string_view source);
  // Waits for room instead: for the end of a run, when no device is held up.
  void Put(std::vector<OutputPiece> pieces, std::string_view source);
  // Returns once everything handed over before it is written or has failed.
  void Flush();

  // Lines ("\n"-ended) that never reached the sink: dropped at the bound, or
  // handed to the sink and not written whole.
  std::uint64_t LinesDropped() const;
  std::uint64_t LinesFailed() const;
  std::uint64_t LinesNotWritten(std::string_view source) const;
  // Why the sink's first failed write failed; empty while none has.
  std::string Failure() const;

 private:
  struct Entry {
    OutputPiece piece;
    std::string source;
  };

  // Both with the lock held.
  void Admit(std::vector<OutputPiece>& pieces, std::string_view source);
  void CountNotWritten(std::string_view text, std::string_view source, bool failed);
  void Run();
  void WriteBatch(std::vector<Entry>& batch);

  OutputSink& sink_;
  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::condition_variable work_;      // the thread: something waits, or the end
  std::condition_variable progress_;  // Put and Flush: the thread wrote a batch
  std::deque<Entry> queue_;
  // Text taken and not yet written: the queue's and the batch's on its way.
  std::size_t held_bytes_ = 0;
  std::uint64_t handed_ = 0;    // pieces taken so far
  std::uint64_t finished_ = 0;  // pieces written or failed so far
  std::uint64_t dropped_ = 0;
  std::uint64_t failed_ = 0;
  std::map<std::string, std::uint64_t, std::less<>> not_written_;
  std::string failure_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace flash
