#include "tools/loadersim/boot_loader.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/loadersim/flood_pacer.h"
#include "tools/loadersim/flood_text.h"

namespace loadersim {
namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kDownloadCommand = 'L';
constexpr int kEraseTriesWhenFailing = 5;
constexpr std::size_t kChatterEvery = 1024;
constexpr std::size_t kChatterQueueLimit = 4096;
// How long the line must stay quiet after a stall before we call the
// transfer abandoned, unless --until-quiet says otherwise.
constexpr Millis kQuietAfterStall{500};
// How often a paced flood writes: fine beside the tools' 50 ms poll.
constexpr Millis kFloodSlice{10};
// box-flood: as many download prompts as the tools nest boxes, and how long
// to wait for the answer to the line after the floods before asking again.
constexpr int kBoxPrompts = 16;
constexpr Millis kAskAgain{2000};
constexpr std::size_t kFloodPiece = 4096;

std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A line that takes nothing is a tool that stopped reading, not our fault.
CycleOutcome outcome_of(IoStatus status) {
  switch (status) {
    case IoStatus::Hangup:
      return CycleOutcome::Hangup;
    case IoStatus::Timeout:
      return CycleOutcome::NoAnswer;
    default:
      return CycleOutcome::Failed;
  }
}

double millis_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

BootLoader::BootLoader(SerialLine& line, LineIo& io, const Options& options,
                       std::span<const std::uint8_t> flood, std::ostream& log)
    : line_(line),
      io_(io),
      options_(options),
      flood_(flood),
      log_(log),
      jitter_(options.flood_seed) {}

CycleReport BootLoader::run() {
  boot();
  return std::move(report_);
}

bool BootLoader::boot() {
  for (const std::string_view text : kBanner) {
    if (!note(text)) return false;
  }
  if (options_.scenario == Scenario::Flood || options_.scenario == Scenario::FloodNoCr ||
      options_.scenario == Scenario::FloodNoise) {
    if (!send_flood()) return false;
  }
  if (!prompt(kEnterPrompt)) return false;
  if (!await_answer(kEnterPrompt.text, [](std::uint8_t byte) { return byte == kSpace; })) {
    return false;
  }
  if (!think() || !erase_phase()) return false;
  if (!prompt(kErasedPrompt)) return false;
  if (!await_answer(kErasedPrompt.text,
                    [](std::uint8_t byte) { return byte == kDownloadCommand; })) {
    return false;
  }
  if (!think()) return false;
  if (options_.scenario == Scenario::BoxFlood) return box_flood() && pause(options_.settle, true);
  if (!download_phase()) return false;
  if (!think() || !prompt(kCompletePrompt)) return false;
  return pause(options_.settle, true);
}

bool BootLoader::box_flood() {
  // A tool without its image answers every download prompt with a box and
  // sends nothing.
  for (int i = 0; i < kBoxPrompts; ++i) {
    if (!prompt(kDownloadNowPrompt) || !think()) return false;
  }
  const std::vector<std::uint8_t> crs(kFloodPiece, '\r');
  const std::vector<std::uint8_t> text = make_flood(kFloodPiece, true, options_.flood_seed);
  if (!flood_for(options_.flood_time, crs, "CRs") ||
      !flood_for(options_.flood_time, text, "text lines")) {
    return false;
  }
  log_ << "loadersim: floods over" << std::endl;
  return ask_until_space(kEnterPrompt);
}

bool BootLoader::flood_for(Clock::duration how_long, std::span<const std::uint8_t> piece,
                           std::string_view what) {
  const auto start = Clock::now();
  const auto end = start + how_long;
  std::size_t pieces = 0;
  for (auto now = start; now < end; now = Clock::now()) {
    // A piece the line did not take whole by the end goes out before the next line.
    const auto left = std::chrono::ceil<Millis>(end - now);
    const Sent sent = io_.send(piece, 0, left);
    if (sent.status == IoStatus::Timeout) break;
    if (sent.status != IoStatus::Ok) return fail(outcome_of(sent.status), sent.error);
    ++pieces;
  }
  log_ << "loadersim: flood of " << what << ": " << pieces * piece.size() << " bytes taken in "
       << std::chrono::duration_cast<Millis>(Clock::now() - start).count() << " ms" << std::endl;
  return true;
}

bool BootLoader::ask_until_space(const LoaderLine& line) {
  const auto deadline = Clock::now() + options_.answer_timeout;
  const std::string when = "waiting for the answer to '" + std::string(line.text) + "'";
  std::vector<std::uint8_t> buffer;
  while (Clock::now() < deadline) {
    if (!note(line.text)) return false;
    const auto again = std::min(deadline, Clock::now() + kAskAgain);
    for (;;) {
      buffer.clear();
      const Received got = take(buffer, again);
      if (got.status == IoStatus::Timeout) break;
      if (got.status != IoStatus::Ok) return false;
      const auto space = std::find(buffer.begin(), buffer.end(), kSpace);
      unexpected(std::span<const std::uint8_t>(buffer.begin(), space), when);
      if (space != buffer.end()) {
        report_.reactions_ms.push_back(millis_between(prompt_sent_, got.at));
        answer_rest_.assign(space + 1, buffer.end());
        return true;
      }
    }
  }
  return fail(CycleOutcome::NoAnswer, "no answer to '" + std::string(line.text) + "'");
}

bool BootLoader::erase_phase() {
  const int tries = options_.erase_prompts.value_or(
      options_.scenario == Scenario::EraseFails ? kEraseTriesWhenFailing : 1);
  auto erase = [this](std::uint8_t byte) { return accepts_erase_byte(byte); };
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (!prompt(kErasePrompt) || !await_answer(kErasePrompt.text, erase) || !think()) {
      return false;
    }
    if (attempt < tries && !note(kEraseFailedNote)) return false;
  }
  if (options_.scenario == Scenario::AddressError) {
    if (!prompt(kAddressErrorPrompt) || !await_answer(kAddressErrorPrompt.text, erase) ||
        !think()) {
      return false;
    }
  }
  return true;
}

bool BootLoader::download_phase() {
  const LoaderLine& request =
      options_.prompt == DownloadPrompt::Now ? kDownloadNowPrompt : kDownloadRomPrompt;
  for (bool first_attempt = true;; first_attempt = false) {
    if (!prompt(request)) return false;
    const Clock::time_point asked = prompt_sent_;
    if (!await_answer(request.text, [](std::uint8_t) { return true; })) return false;
    const Clock::time_point first_at = answer_at_;
    // The answer to this prompt is the image's first byte: hand it over.
    std::vector<std::uint8_t> first{last_answer_};
    first.insert(first.end(), answer_rest_.begin(), answer_rest_.end());
    answer_rest_.clear();

    Attempt attempt;
    const ImageEnd end = receive_image(std::move(first), first_attempt, attempt);
    if (end == ImageEnd::CutOff) {
      ++report_.retransfers;
      log_ << "loadersim: transfer cut off after " << attempt.wire_bytes << " bytes, "
           << attempt.records.size() << " records; asking again\n";
      if (!note(kDownloadTimeoutNote)) return false;
      continue;
    }
    report_.records = std::move(attempt.records);
    report_.bad_records += attempt.bad_records;
    report_.wire_bytes = attempt.wire_bytes;
    report_.wire = std::move(attempt.wire);
    if (end == ImageEnd::Complete) {
      report_.transfer_ms = millis_between(asked, attempt.last_read);
      report_.stream_ms = millis_between(first_at, attempt.last_read);
    }
    if (attempt.empty_lines > 0) {
      log_ << "loadersim: " << attempt.empty_lines << " empty lines in the image\n";
    }
    return end == ImageEnd::Complete;
  }
}

BootLoader::ImageEnd BootLoader::receive_image(std::vector<std::uint8_t> buffer, bool first_attempt,
                                               Attempt& attempt) {
  RecordDecoder decoder;
  std::vector<DecodeEvent> events;
  std::optional<std::uint64_t> image_end;
  bool seen_end = false;
  bool stalled = false;
  bool interrupt_pending = first_attempt && (options_.scenario == Scenario::Stall ||
                                             options_.scenario == Scenario::Vanish);
  std::size_t next_chatter = kChatterEvery;
  const bool until_quiet = options_.until_quiet.count() > 0;
  attempt.last_read = answer_at_;

  for (;;) {
    events.clear();
    decoder.feed(buffer, events);
    attempt.wire_bytes += buffer.size();
    if (!options_.wire_log.empty()) {
      attempt.wire.insert(attempt.wire.end(), buffer.begin(), buffer.end());
    }
    handle_events(events, attempt, image_end, seen_end);
    if (image_end) {
      const std::uint64_t past = decoder.position() - *image_end;
      attempt.wire_bytes -= static_cast<std::size_t>(past);
      if (!attempt.wire.empty()) attempt.wire.resize(attempt.wire.size() - past);
      if (past > 0) {
        unexpected(std::span<const std::uint8_t>(buffer).last(static_cast<std::size_t>(past)),
                   "after the end record");
      }
      return ImageEnd::Complete;
    }

    if (options_.scenario == Scenario::Chatter) {
      while (attempt.wire_bytes >= next_chatter) {
        const std::string text =
            std::string(kChatterPrefix) + std::to_string(next_chatter) + std::string(kLineEnd);
        if (!io_.queue(text, kChatterQueueLimit)) {
          log_ << "loadersim: tool not reading, progress line dropped\n";
        }
        next_chatter += kChatterEvery;
      }
    }

    if (interrupt_pending && attempt.wire_bytes >= options_.interrupt_after) {
      interrupt_pending = false;
      if (options_.scenario == Scenario::Vanish) {
        log_ << "loadersim: vanishing after " << attempt.wire_bytes << " image bytes\n";
        line_.close();
        fail(CycleOutcome::Vanished, "closed the line in the middle of the image");
        return ImageEnd::Vanished;
      }
      log_ << "loadersim: not reading for " << options_.stall.count() << " ms after "
           << attempt.wire_bytes << " image bytes\n";
      std::this_thread::sleep_for(options_.stall);
      stalled = true;
    }

    Millis wait = options_.answer_timeout;
    if (stalled) {
      wait = until_quiet ? options_.until_quiet : kQuietAfterStall;
    } else if (until_quiet) {
      wait = options_.until_quiet;
    }
    buffer.clear();
    const Received got = take(buffer, Clock::now() + wait);
    if (got.status == IoStatus::Ok) {
      attempt.last_read = got.at;
      continue;
    }
    if (got.status != IoStatus::Timeout) return ImageEnd::Failed;

    if (stalled && (!seen_end || decoder.mid_record())) return ImageEnd::CutOff;
    if (!until_quiet && !stalled) {
      fail(CycleOutcome::NoAnswer, "the image stopped before its end record");
      return ImageEnd::Failed;
    }
    events.clear();
    decoder.finish(events);
    handle_events(events, attempt, image_end, seen_end);
    return ImageEnd::Complete;
  }
}

void BootLoader::handle_events(std::vector<DecodeEvent>& events, Attempt& attempt,
                               std::optional<std::uint64_t>& image_end, bool& seen_end) {
  const bool until_quiet = options_.until_quiet.count() > 0;
  for (DecodeEvent& event : events) {
    switch (event.kind) {
      case DecodeEvent::Kind::Record:
        if (event.record.ends_image()) {
          seen_end = true;
          if (!until_quiet) image_end = event.end;
        }
        attempt.records.push_back(std::move(event.record));
        break;
      case DecodeEvent::Kind::EmptyLine:
        ++attempt.empty_lines;
        break;
      case DecodeEvent::Kind::Error:
        ++attempt.bad_records;
        log_ << "loadersim: bad record at image byte " << event.offset << ": "
             << describe(event.error) << "\n";
        // A damaged end record still ends what the tool sends.
        if (event.error == DecodeError::BadChecksum && event.record.ends_image()) {
          seen_end = true;
          if (!until_quiet) image_end = event.end;
        }
        break;
    }
    if (image_end) return;
  }
}

bool BootLoader::prompt(const LoaderLine& line) {
  if (options_.scenario == Scenario::SplitPrompts && line.cut > 0 && line.cut < line.text.size()) {
    if (!send_line(line.text.substr(0, line.cut))) return false;
    if (!pause(options_.split_pause)) return false;
    return note(line.text.substr(line.cut));
  }
  return note(line.text);
}

bool BootLoader::note(std::string_view text) {
  return send_line(std::string(text) + std::string(kLineEnd));
}

bool BootLoader::send_line(std::string_view text) {
  const Sent sent = io_.send_line(text, options_.answer_timeout);
  if (sent.status != IoStatus::Ok) {
    return fail(outcome_of(sent.status),
                sent.status == IoStatus::Timeout ? "the tool stopped reading" : sent.error);
  }
  prompt_sent_ = sent.stamp;
  return true;
}

bool BootLoader::send_bytes(std::span<const std::uint8_t> bytes) {
  const Sent sent = io_.send(bytes, bytes.empty() ? 0 : bytes.size() - 1, options_.answer_timeout);
  if (sent.status != IoStatus::Ok) {
    return fail(outcome_of(sent.status),
                sent.status == IoStatus::Timeout ? "the tool stopped reading" : sent.error);
  }
  return true;
}

bool BootLoader::send_flood() {
  const auto start = Clock::now();
  std::size_t sent = 0;
  while (sent < flood_.size()) {
    const auto now = Clock::now();
    const std::size_t due =
        flood_bytes_due(flood_.size(), options_.flood_rate, kFloodSlice, now - start);
    if (due > sent) {
      if (!send_bytes(std::span<const std::uint8_t>(flood_).subspan(sent, due - sent))) {
        return false;
      }
      sent = due;
      continue;
    }
    // Sleep to the next slice boundary, counted from the start.
    const auto slices = (now - start) / kFloodSlice + 1;
    std::this_thread::sleep_until(start + slices * kFloodSlice);
  }
  report_.flood_ms = millis_between(start, Clock::now());
  return true;
}

bool BootLoader::think() {
  Clock::duration how_long = options_.think;
  if (options_.think_jitter.count() > 0) {
    const auto range = static_cast<std::uint64_t>(options_.think_jitter.count()) * 1000u;
    how_long += std::chrono::microseconds(static_cast<std::int64_t>(jitter_() % range));
  }
  return pause(how_long);
}

template <typename Accepts>
bool BootLoader::await_answer(std::string_view prompt_text, Accepts accepts) {
  const auto deadline = Clock::now() + options_.answer_timeout;
  const std::string when = "waiting for the answer to '" + std::string(prompt_text) + "'";
  std::vector<std::uint8_t> buffer;
  for (;;) {
    buffer.clear();
    const Received got = take(buffer, deadline);
    if (got.status == IoStatus::Timeout) {
      return fail(CycleOutcome::NoAnswer, "no answer to '" + std::string(prompt_text) + "'");
    }
    if (got.status != IoStatus::Ok) return false;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (accepts(buffer[i])) {
        report_.reactions_ms.push_back(millis_between(prompt_sent_, got.at));
        answer_at_ = got.at;
        unexpected(std::span<const std::uint8_t>(buffer).first(i), when);
        last_answer_ = buffer[i];
        answer_rest_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(i) + 1, buffer.end());
        return true;
      }
    }
    unexpected(buffer, when);
  }
}

bool BootLoader::accepts_erase_byte(std::uint8_t byte) {
  if (options_.erase_byte) return byte == static_cast<std::uint8_t>(*options_.erase_byte);
  if (erase_byte_) return byte == *erase_byte_;
  if (byte == 'X' || byte == 'E') {
    erase_byte_ = byte;
    return true;
  }
  return false;
}

bool BootLoader::pause(Clock::duration how_long, bool hangup_ends_it) {
  // Bytes that came with the last answer are as unexpected as later ones.
  unexpected(answer_rest_, "after an answer");
  answer_rest_.clear();
  const auto deadline = Clock::now() + how_long;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    buffer.clear();
    const Received got = hangup_ends_it ? io_.receive(buffer, deadline) : take(buffer, deadline);
    if (got.status == IoStatus::Timeout) return true;
    if (got.status == IoStatus::Hangup && hangup_ends_it) return true;
    if (got.status != IoStatus::Ok)
      return hangup_ends_it ? fail(CycleOutcome::Failed, got.error) : false;
    unexpected(buffer, "while no answer was due");
  }
}

Received BootLoader::take(std::vector<std::uint8_t>& into, Clock::time_point deadline) {
  const Received got = io_.receive(into, deadline);
  if (got.status == IoStatus::Ok && line_.holding_slave()) line_.release_slave();
  if (got.status == IoStatus::Hangup) fail(CycleOutcome::Hangup, "the tool closed the line");
  if (got.status == IoStatus::Failed) fail(CycleOutcome::Failed, got.error);
  return got;
}

void BootLoader::unexpected(std::span<const std::uint8_t> bytes, std::string_view when) {
  if (bytes.empty()) return;
  report_.unexpected_bytes += bytes.size();
  if (notes_left_ == 0) return;
  --notes_left_;
  log_ << "loadersim: " << bytes.size() << " unexpected byte(s) " << when << ":";
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) log_ << ' ' << hex_byte(bytes[i]);
  if (bytes.size() > 16) log_ << " ...";
  log_ << "\n";
}

bool BootLoader::fail(CycleOutcome outcome, std::string why) {
  if (report_.outcome == CycleOutcome::Completed) {
    report_.outcome = outcome;
    report_.failure = std::move(why);
  }
  return false;
}

}  // namespace loadersim
