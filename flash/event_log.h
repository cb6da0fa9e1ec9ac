#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

struct OutputForm {
  bool json = false;
  // Lines carry their port when several are flashed.
  bool several_ports = false;
  // A bar redrawn in place, for a terminal; otherwise a line every 10%.
  bool progress_bar = false;
};

// The one output of every port's thread: each event is written whole, in the
// order the events came, as a line on standard output (device lines, status
// texts, progress, summaries) or standard error (boxes, notices), or as JSON
// on standard output.
class EventLog {
 public:
  EventLog(const OutputForm& form, std::FILE* out, std::FILE* err);

  void Post(const Event& event);
  // `percent` of the image has gone out on `port`, `sent` of `total` bytes.
  void Progress(std::string_view port, int percent, std::uint64_t sent, std::uint64_t total,
                std::uint64_t bytes_sent);
  // The port's transfer has ended, whichever way: its part of the bar goes.
  void TransferEnded(std::string_view port);

  // False once a write to either stream failed.
  bool WritesSucceeded() const;

  // What a line says without its time and port, for tests.
  static std::string TextOf(const Event& event);
  static std::string JsonOf(const Event& event);

 private:
  struct BarPart {
    int percent = 0;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
  };

  void Write(std::FILE* stream, const std::string& line);
  void ClearBar();
  void DrawBar();
  std::string LinePrefix(const Event& event) const;

  const OutputForm form_;
  std::FILE* const out_;
  std::FILE* const err_;
  mutable std::mutex mutex_;
  std::map<std::string, BarPart, std::less<>> bar_;
  bool bar_shown_ = false;
  // The last tenth reported by a line, per port.
  std::map<std::string, int, std::less<>> reported_tenth_;
  bool write_failed_ = false;
};

}  // namespace flash
