#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/line_writer.h"

namespace flash {

enum class EventKind {
  kLine,      // a line the device printed
  kStatus,    // a status text of the dialogue
  kBox,       // the text of a box, which nobody has to close
  kNotice,    // about the port itself: lost, open again, the time-out
  kProgress,  // the share of the image sent
  kSummary,   // a port's outcome, once at the end
};

struct Event {
  std::string_view port;
  EventKind kind = EventKind::kStatus;
  std::string_view text;
  // Everything the port took so far: command bytes and the image.
  std::uint64_t bytes_sent = 0;
  std::optional<int> percent;  // progress
  std::optional<int> status;   // summary: the port's exit status
  // Summary: the port's output lines that were not written, when some were not.
  std::optional<std::uint64_t> lines_not_written;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

struct OutputForm {
  bool json = false;
  // Lines carry their port when several are flashed.
  bool several_ports = false;
  // A bar redrawn in place, for a terminal; otherwise a line every 10%.
  bool progress_bar = false;
};

// True when descriptor fd is a terminal that the bar can be redrawn on in
// place: a Unix terminal, or a Windows console that takes the terminal's
// escape sequences (switched on here).
bool DrawsInPlace(int fd);

// What a line does when the output is too far behind to take it.
enum class WhenFull {
  kDrop,  // it is dropped and counted: a port's thread never waits
  kWait,  // it waits for room: only where no port runs, as at the end
};

// The one output of every port's thread: each event is written whole, in the
// order the events came, as a line on standard output (device lines, status
// texts, progress, summaries) or standard error (boxes, notices), or as JSON
// on standard output. The lines go out through a LineWriter, so that a
// reader who does not keep up holds up no port.
class EventLog {
 public:
  EventLog(const OutputForm& form, std::FILE* out, std::FILE* err);
  // Writes what still waits.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void Post(const Event& event, WhenFull when_full = WhenFull::kDrop);
  // `percent` of the image has gone out on `port`, `sent` of `total` bytes.
  void Progress(std::string_view port, int percent, std::uint64_t sent, std::uint64_t total,
                std::uint64_t bytes_sent);
  // The port's transfer has ended, whichever way: its part of the bar goes.
  void TransferEnded(std::string_view port);
  // A line of the program's own on standard error, after "korvel-flash: ".
  void Note(std::string_view text, WhenFull when_full = WhenFull::kWait);

  // Returns once everything posted so far is written, or has failed.
  void Flush();
  // The lines of `port`'s events that were not written: dropped because the
  // output did not keep up, or failed.
  std::uint64_t LinesNotWritten(std::string_view port) const;
  // Notes how many lines were not written and why, if any were not.
  void NoteLosses();

  // What a line says without its time and port, for tests.
  static std::string TextOf(const Event& event);
  static std::string JsonOf(const Event& event);

 private:
  struct BarPart {
    int percent = 0;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
  };

  // Hands `pieces` to the writer between the bar's clearing and its drawing
  // anew, all of them or none. With the lock held.
  void Emit(std::vector<OutputPiece> pieces, std::string_view port, WhenFull when_full);
  std::string BarText() const;
  std::string LinePrefix(const Event& event) const;

  const OutputForm form_;
  const int out_fd_;
  mutable std::mutex mutex_;
  std::map<std::string, BarPart, std::less<>> bar_;
  // The bar is on the terminal once everything handed to the writer is out.
  bool bar_shown_ = false;
  // The last tenth reported by a line, per port.
  std::map<std::string, int, std::less<>> reported_tenth_;
  DescriptorSink sink_;
  LineWriter writer_{sink_};
};

}  // namespace flash
