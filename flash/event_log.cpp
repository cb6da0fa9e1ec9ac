#include "flash/event_log.h"

#include <algorithm>
#include <ctime>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "flash/text_form.h"

namespace flash {

namespace {

constexpr int kBarWidth = 30;
constexpr int kDefaultColumns = 80;

std::string_view KindName(EventKind kind) {
  switch (kind) {
    case EventKind::kLine:
      return "line";
    case EventKind::kStatus:
      return "status";
    case EventKind::kBox:
      return "box";
    case EventKind::kNotice:
      return "notice";
    case EventKind::kProgress:
      return "progress";
    case EventKind::kSummary:
      return "summary";
  }
  // Reached only by a value outside the enumeration.
  return "event";
}

// "2026-01-05 12:00:01.234" in local time, or "2026-01-05T12:00:01.234Z" in UTC.
std::string TimeText(std::chrono::system_clock::time_point time, bool utc) {
  const auto since_epoch = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // What is left after the whole seconds, 0 to 999 for times since 1970, padded to three digits: 5
  // ms prints as ".005".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  // The result goes into a local struct because Post builds its text before it locks, so several
  // threads can be here at once; plain gmtime and localtime may share one static buffer.
  std::tm parts{};
#ifdef _WIN32
  if (utc) {
    gmtime_s(&parts, &whole);
  } else {
    localtime_s(&parts, &whole);
  }
#else
  if (utc) {
    gmtime_r(&whole, &parts);
  } else {
    localtime_r(&whole, &parts);
  }
#endif
  char text[40];
  const std::size_t length =
      std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &parts);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%03d%s", static_cast<int>(millis.count()),
                utc ? "Z" : "");
  return std::string(text, length) + fraction;
}

// The device without "/dev/": short enough for the bar.
std::string_view ShortName(std::string_view port) {
  if (port.starts_with("/dev/")) port.remove_prefix(5);
  return port;
}

#ifdef _WIN32
// The console behind descriptor fd, or nothing when it is not one.
HANDLE ConsoleOf(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}
#endif

int TerminalColumns(int fd) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (const HANDLE console = ConsoleOf(fd);
      console != nullptr && ::GetConsoleScreenBufferInfo(console, &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
#else
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return kDefaultColumns;
}

}  // namespace

bool DrawsInPlace(int fd) {
#ifdef _WIN32
  // _isatty is true of NUL and every other character device too: only a
  // console has a console mode.
  const HANDLE console = ConsoleOf(fd);
  DWORD mode = 0;
  if (console == nullptr || ::GetConsoleMode(console, &mode) == 0) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return ::isatty(fd) == 1;
#endif
}

EventLog::EventLog(const OutputForm& form, std::FILE* out, std::FILE* err)
    : form_(form), out_fd_(fileno(out)), sink_(fileno(out), fileno(err)) {
  // From here on the descriptors are written directly, past stdio's buffers.
  std::fflush(out);
  std::fflush(err);
}

EventLog::~EventLog() = default;

std::string EventLog::TextOf(const Event& event) {
  if (event.kind == EventKind::kLine) return "< " + PrintableText(event.text);
  return PrintableText(event.text);
}

std::string EventLog::JsonOf(const Event& event) {
  std::string line = "{\"port\":" + JsonString(event.port) + ",\"time\":\"" +
                     TimeText(event.time, true) + "\",\"kind\":\"" +
                     std::string(KindName(event.kind)) + "\",\"text\":" + JsonString(event.text) +
                     ",\"bytes_sent\":" + std::to_string(event.bytes_sent);
  if (event.percent) line += ",\"percent\":" + std::to_string(*event.percent);
  if (event.status) line += ",\"status\":" + std::to_string(*event.status);
  if (event.lines_not_written) {
    line += ",\"lines_not_written\":" + std::to_string(*event.lines_not_written);
  }
  line += "}";
  return line;
}

std::string EventLog::LinePrefix(const Event& event) const {
  // A summary carries no time but names its port even when there is only one.
  if (event.kind == EventKind::kSummary) {
    return "korvel-flash: " + PrintableText(event.port) + ": ";
  }
  std::string prefix = TimeText(event.time, false) + " ";
  if (form_.several_ports) prefix += PrintableText(event.port) + ": ";
  return prefix;
}

void EventLog::Post(const Event& event, WhenFull when_full) {
  const bool to_err = event.kind == EventKind::kBox || event.kind == EventKind::kNotice;
  const std::string text_line = LinePrefix(event) + TextOf(event) + "\n";
  std::vector<OutputPiece> pieces;
  if (form_.json) {
    pieces.push_back({.stream = OutputStream::kOut, .text = JsonOf(event) + "\n"});
    // Boxes and notices are for the operator too.
    if (to_err) pieces.push_back({.stream = OutputStream::kErr, .text = text_line});
  } else {
    pieces.push_back(
        {.stream = to_err ? OutputStream::kErr : OutputStream::kOut, .text = text_line});
  }
  const std::lock_guard lock(mutex_);
  Emit(std::move(pieces), event.port, when_full);
}

void EventLog::Progress(std::string_view port, int percent, std::uint64_t sent, std::uint64_t total,
                        std::uint64_t bytes_sent) {
  const std::lock_guard lock(mutex_);
  if (form_.progress_bar) {
    auto part = bar_.find(port);
    if (part == bar_.end()) part = bar_.emplace(std::string(port), BarPart{}).first;
    part->second = {.percent = percent, .sent = sent, .total = total};
    Emit({}, port, WhenFull::kDrop);
    return;
  }
  // Not a terminal: a line at each tenth, the first at 10%.
  const int tenth = percent / 10;
  auto reported = reported_tenth_.find(port);
  if (reported == reported_tenth_.end()) {
    reported = reported_tenth_.emplace(std::string(port), 0).first;
  }
  if (tenth <= reported->second) return;
  reported->second = tenth;
  const std::string text = "sent " + std::to_string(percent) + "% (" + std::to_string(sent) +
                           " of " + std::to_string(total) + " bytes)";
  Event event;
  event.port = port;
  event.kind = EventKind::kProgress;
  event.text = text;
  event.bytes_sent = bytes_sent;
  event.percent = percent;
  Emit({{.stream = OutputStream::kOut,
         .text = form_.json ? JsonOf(event) + "\n" : LinePrefix(event) + text + "\n"}},
       port, WhenFull::kDrop);
}

void EventLog::TransferEnded(std::string_view port) {
  const std::lock_guard lock(mutex_);
  if (const auto reported = reported_tenth_.find(port); reported != reported_tenth_.end()) {
    reported_tenth_.erase(reported);
  }
  const auto part = bar_.find(port);
  if (part == bar_.end()) return;
  bar_.erase(part);
  Emit({}, port, WhenFull::kDrop);
}

void EventLog::Note(std::string_view text, WhenFull when_full) {
  const std::lock_guard lock(mutex_);
  Emit({{.stream = OutputStream::kErr, .text = "korvel-flash: " + std::string(text) + "\n"}}, {},
       when_full);
}

void EventLog::Flush() {
  writer_.Flush();
}

std::uint64_t EventLog::LinesNotWritten(std::string_view port) const {
  return writer_.LinesNotWritten(port);
}

void EventLog::NoteLosses() {
  Flush();
  if (const std::uint64_t dropped = writer_.LinesDropped(); dropped > 0) {
    Note(std::to_string(dropped) + " output lines were not written: the output did not keep up");
  }
  if (const std::uint64_t failed = writer_.LinesFailed(); failed > 0) {
    Note(std::to_string(failed) + " output lines were not written: " + writer_.Failure());
  }
  Flush();
}

void EventLog::Emit(std::vector<OutputPiece> pieces, std::string_view port, WhenFull when_full) {
  if (bar_shown_) {
    pieces.insert(pieces.begin(), OutputPiece{.stream = OutputStream::kOut, .text = "\r\033[K"});
  }
  const std::string bar = BarText();
  const bool draws = !bar.empty();
  if (draws) pieces.push_back({.stream = OutputStream::kOut, .text = bar});
  if (pieces.empty()) return;
  if (when_full == WhenFull::kWait) {
    writer_.Put(std::move(pieces), port);
  } else if (!writer_.Offer(std::move(pieces), port)) {
    // Dropped whole: the terminal still shows what it showed.
    return;
  }
  bar_shown_ = draws;
}

std::string EventLog::BarText() const {
  if (!form_.progress_bar || bar_.empty()) return {};
  std::string bar;
  if (!form_.several_ports && bar_.size() == 1) {
    const BarPart& part = bar_.begin()->second;
    // Bounded, so that the bar never runs past its width.
    const int filled = std::clamp(part.percent, 0, 100) * kBarWidth / 100;
    bar = "[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
    bar += "] " + std::to_string(part.percent) + "%  " + std::to_string(part.sent) + " of " +
           std::to_string(part.total) + " bytes";
  } else {
    bar = "sending:";
    for (const auto& [port, part] : bar_) {
      bar += "  " + PrintableText(ShortName(port)) + " " + std::to_string(part.percent) + "%";
    }
  }
  // One row, never wrapped: a wrapped bar could not be cleared in place.
  const auto columns = static_cast<std::size_t>(TerminalColumns(out_fd_));
  if (bar.size() >= columns) bar.resize(columns > 1 ? columns - 1 : 0);
  return bar;
}

}  // namespace flash
