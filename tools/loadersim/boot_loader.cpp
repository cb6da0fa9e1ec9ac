/*
 * Plays the boot loader's side of one boot over a serial line and reports how the tool at the
 * other end behaved. Run drives Boot, which sends the banner and prompts, waits for each answer,
 * takes the image and ends with a quiet period; the scenario option bends single steps. Sending
 * goes through SendLine, SendBytes or LineIo directly, and reading mostly through Take. The steps
 * share prompt_sent_, answer_at_, last_answer_ and answer_rest_, so their order matters. A step
 * that returns false has already recorded its reason through Fail, and the boot stops there.
 */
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
// box-flood: as many download prompts as the tools nest boxes, and how long
// to wait for the answer to the line after the floods before asking again.
constexpr int kBoxPrompts = 16;
constexpr Millis kAskAgain{2000};
constexpr std::size_t kFloodPiece = 4096;

// Four characters and the closing zero, which fit the eight bytes for every value of a byte.
std::string HexByte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// A line that takes nothing is a tool that stopped reading, not our fault.
CycleOutcome OutcomeOf(IoStatus status) {
  switch (status) {
    case IoStatus::kHangup:
      return CycleOutcome::kHangup;
    case IoStatus::kTimeout:
      return CycleOutcome::kNoAnswer;
    default:
      return CycleOutcome::kFailed;
  }
}

double MillisBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

BootLoader::BootLoader(SerialLine& line, LineIo& io, const Options& options,
                       std::span<const std::uint8_t> flood, std::ostream& log, int boot)
    : line_(line),
      io_(io),
      options_(options),
      flood_(flood),
      log_(log),
      boot_(boot),
      jitter_(options.flood_seed) {}

// Boot's result can be dropped because the report already holds the outcome. The report is moved
// out, so an object serves one run.
CycleReport BootLoader::Run() {
  Boot();
  return std::move(report_);
}

bool BootLoader::Boot() {
  for (const std::string_view text : kBanner) {
    if (!Note(text)) return false;
  }
  // The flood goes out before the first prompt, so the tool has to find that prompt behind it.
  if (options_.scenario == Scenario::kFlood || options_.scenario == Scenario::kFloodNoCr ||
      options_.scenario == Scenario::kFloodNoise) {
    if (!SendFlood()) return false;
  }
  if (!Prompt(kEnterPrompt)) return false;
  if (!AwaitAnswer(kEnterPrompt.text, [](std::uint8_t byte) { return byte == kSpace; })) {
    return false;
  }
  if (!Think() || !ErasePhase()) return false;
  if (!Prompt(kErasedPrompt)) return false;
  if (!AwaitAnswer(kErasedPrompt.text,
                   [](std::uint8_t byte) { return byte == kDownloadCommand; })) {
    return false;
  }
  if (!Think()) return false;
  // This scenario never takes an image: it ends after the floods and the answered prompt, without
  // the download phase or the completion prompt.
  if (options_.scenario == Scenario::kBoxFlood) return BoxFlood() && Pause(options_.settle, true);
  if (!DownloadPhase()) return false;
  if (!Think() || !Prompt(kCompletePrompt)) return false;
  // The tool has what it needs by now, so its closing the line during the settle time is a normal
  // end.
  return Pause(options_.settle, true);
}

bool BootLoader::BoxFlood() {
  // A tool without its image answers every download prompt with a box and
  // sends nothing.
  for (int i = 0; i < kBoxPrompts; ++i) {
    if (!Prompt(kDownloadNowPrompt) || !Think()) return false;
  }
  const std::vector<std::uint8_t> crs(kFloodPiece, '\r');
  const std::vector<std::uint8_t> text = MakeFlood(kFloodPiece, true, options_.flood_seed);
  if (!FloodFor(options_.flood_time, crs, "CRs") ||
      !FloodFor(options_.flood_time, text, "text lines")) {
    return false;
  }
  log_ << "loadersim: floods over" << std::endl;
  return AskUntilSpace(kEnterPrompt);
}

bool BootLoader::FloodFor(Clock::duration how_long, std::span<const std::uint8_t> piece,
                          std::string_view what) {
  const auto start = Clock::now();
  const auto end = start + how_long;
  std::size_t pieces = 0;
  // The time left is rounded up, so a remainder of 0.3 ms still gives Send 1 ms to work with and
  // not 0.
  for (auto now = start; now < end; now = Clock::now()) {
    // A piece the line did not take whole by the end goes out before the next line.
    const auto left = std::chrono::ceil<Millis>(end - now);
    const Sent sent = io_.Send(piece, 0, left);
    // Running out of time is how a flood may end when the tool reads slowly, so it is no failure.
    // The piece under way is left out of the count, and the logged total covers whole pieces only.
    if (sent.status == IoStatus::kTimeout) break;
    if (sent.status != IoStatus::kOk) return Fail(OutcomeOf(sent.status), sent.error);
    ++pieces;
  }
  log_ << "loadersim: flood of " << what << ": " << pieces * piece.size() << " bytes taken in "
       << std::chrono::duration_cast<Millis>(Clock::now() - start).count() << " ms" << std::endl;
  return true;
}

// Unlike AwaitAnswer, this repeats the line, since the tool may have lost it in the floods. Each
// repeat sets prompt_sent_ anew, so the reaction time counts from the latest one.
bool BootLoader::AskUntilSpace(const LoaderLine& line) {
  const auto deadline = Clock::now() + options_.answer_timeout;
  const std::string when = "waiting for the answer to '" + std::string(line.text) + "'";
  std::vector<std::uint8_t> buffer;
  while (Clock::now() < deadline) {
    if (!Note(line.text)) return false;
    // The last wait is cut to the overall deadline: with an answer timeout of 5 s, the line goes
    // out at about 0, 2 and 4 s, and the last wait lasts 1 s.
    const auto again = std::min(deadline, Clock::now() + kAskAgain);
    for (;;) {
      buffer.clear();
      const Received got = Take(buffer, again);
      if (got.status == IoStatus::kTimeout) break;
      if (got.status != IoStatus::kOk) return false;
      const auto space = std::find(buffer.begin(), buffer.end(), kSpace);
      Unexpected(std::span<const std::uint8_t>(buffer.begin(), space), when);
      if (space != buffer.end()) {
        report_.reactions_ms.push_back(MillisBetween(prompt_sent_, got.at));
        // What follows the space is kept for the next Pause, which reports it as unexpected.
        answer_rest_.assign(space + 1, buffer.end());
        return true;
      }
    }
  }
  return Fail(CycleOutcome::kNoAnswer, "no answer to '" + std::string(line.text) + "'");
}

bool BootLoader::ErasePhase() {
  // An explicit count wins over the scenario. A count of 3 gives three prompts with a failure note
  // after the first two; the last erase passes, even in the scenario for failing erases.
  const int tries = options_.erase_prompts.value_or(
      options_.scenario == Scenario::kEraseFails ? kEraseTriesWhenFailing : 1);
  // The same check serves all erase prompts and the address error prompt, so the tool must keep to
  // the byte it gave first.
  auto erase = [this](std::uint8_t byte) { return AcceptsEraseByte(byte); };
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (!Prompt(kErasePrompt) || !AwaitAnswer(kErasePrompt.text, erase) || !Think()) {
      return false;
    }
    if (attempt < tries && !Note(kEraseFailedNote)) return false;
  }
  if (options_.scenario == Scenario::kAddressError) {
    if (!Prompt(kAddressErrorPrompt) || !AwaitAnswer(kAddressErrorPrompt.text, erase) || !Think()) {
      return false;
    }
  }
  return true;
}

bool BootLoader::DownloadPhase() {
  const LoaderLine& request =
      options_.prompt == DownloadPrompt::kNow ? kDownloadNowPrompt : kDownloadRomPrompt;
  // Each pass starts with a new Attempt, so the records, bytes and bad records of a transfer that
  // was cut off stay out of the report; only retransfers counts it.
  for (bool first_attempt = true;; first_attempt = false) {
    if (!Prompt(request)) return false;
    const Clock::time_point asked = prompt_sent_;
    // Any byte is accepted, as the image itself is the answer. AwaitAnswer therefore stops at the
    // first byte and leaves the rest of that read in answer_rest_.
    if (!AwaitAnswer(request.text, [](std::uint8_t) { return true; })) return false;
    const Clock::time_point first_at = answer_at_;
    // The answer to this prompt is the image's first byte: hand it over.
    std::vector<std::uint8_t> first{last_answer_};
    first.insert(first.end(), answer_rest_.begin(), answer_rest_.end());
    // These bytes now belong to the image. Left here, the next Pause would report them as
    // unexpected.
    answer_rest_.clear();

    Attempt attempt;
    const ImageEnd end = ReceiveImage(std::move(first), first_attempt, attempt);
    if (end == ImageEnd::kCutOff && options_.scenario == Scenario::kStallReset) {
      ++report_.retransfers;
      log_ << "loadersim: transfer cut off after " << attempt.wire_bytes << " bytes, "
           << attempt.records.size() << " records; waiting for a reset\n";
      return Fail(CycleOutcome::kAwaitsReset, "the image stopped short; waiting for a reset");
    }
    if (end == ImageEnd::kCutOff) {
      ++report_.retransfers;
      log_ << "loadersim: transfer cut off after " << attempt.wire_bytes << " bytes, "
           << attempt.records.size() << " records; asking again\n";
      if (!Note(kDownloadTimeoutNote)) return false;
      continue;
    }
    // Reached for failed transfers too, so the report shows what did arrive; the times below are
    // set only for a complete one.
    report_.records = std::move(attempt.records);
    report_.bad_records += attempt.bad_records;
    report_.wire_bytes = attempt.wire_bytes;
    report_.wire = std::move(attempt.wire);
    if (end == ImageEnd::kComplete) {
      report_.transfer_ms = MillisBetween(asked, attempt.last_read);
      report_.stream_ms = MillisBetween(first_at, attempt.last_read);
    }
    if (attempt.empty_lines > 0) {
      log_ << "loadersim: " << attempt.empty_lines << " empty lines in the image\n";
    }
    return end == ImageEnd::kComplete;
  }
}

// Each round decodes what is in the buffer and only then reads more, because the first bytes were
// read before the call. Without until_quiet the end record completes the image at once; with it,
// image_end stays empty and silence ends the transfer.
BootLoader::ImageEnd BootLoader::ReceiveImage(std::vector<std::uint8_t> buffer, bool first_attempt,
                                              Attempt& attempt) {
  RecordDecoder decoder;
  std::vector<DecodeEvent> events;
  std::optional<std::uint64_t> image_end;
  bool seen_end = false;
  bool stalled = false;
  // Only the first attempt is interrupted, and the scenario that waits for a reset does so only on
  // boot 1, so that the transfer after it can run to its end.
  bool interrupt_pending =
      first_attempt &&
      (options_.scenario == Scenario::kStall || options_.scenario == Scenario::kVanish ||
       (options_.scenario == Scenario::kStallReset && boot_ == 1));
  std::size_t next_chatter = kChatterEvery;
  const bool until_quiet = options_.until_quiet.count() > 0;
  attempt.last_read = answer_at_;

  for (;;) {
    events.clear();
    decoder.Feed(buffer, events);
    attempt.wire_bytes += buffer.size();
    if (!options_.wire_log.empty()) {
      attempt.wire.insert(attempt.wire.end(), buffer.begin(), buffer.end());
    }
    HandleEvents(events, attempt, image_end, seen_end);
    if (image_end) {
      // One read may run past the end record. If 100 bytes were fed and the record ended at 97,
      // the last 3 are taken off the counts and reported as unexpected.
      const std::uint64_t past = decoder.Position() - *image_end;
      attempt.wire_bytes -= static_cast<std::size_t>(past);
      // The copy is empty when no wire log was asked for, and taking past from a size of 0 would
      // wrap around.
      if (!attempt.wire.empty()) attempt.wire.resize(attempt.wire.size() - past);
      if (past > 0) {
        Unexpected(std::span<const std::uint8_t>(buffer).last(static_cast<std::size_t>(past)),
                   "after the end record");
      }
      return ImageEnd::kComplete;
    }

    if (options_.scenario == Scenario::kChatter) {
      // A loop, as one read can pass several marks: going from 1000 to 3100 bytes queues the lines
      // for 1024, 2048 and 3072.
      while (attempt.wire_bytes >= next_chatter) {
        const std::string text =
            std::string(kChatterPrefix) + std::to_string(next_chatter) + std::string(kLineEnd);
        if (!io_.Queue(text, kChatterQueueLimit)) {
          log_ << "loadersim: tool not reading, progress line dropped\n";
        }
        next_chatter += kChatterEvery;
      }
    }

    if (interrupt_pending && attempt.wire_bytes >= options_.interrupt_after) {
      interrupt_pending = false;
      if (options_.scenario == Scenario::kVanish) {
        log_ << "loadersim: vanishing after " << attempt.wire_bytes << " image bytes\n";
        line_.Close();
        Fail(CycleOutcome::kVanished, "closed the line in the middle of the image");
        return ImageEnd::kVanished;
      }
      log_ << "loadersim: not reading for " << options_.stall.count() << " ms after "
           << attempt.wire_bytes << " image bytes\n";
      // Nothing is read during this sleep, so the tool feels the stall through its own writes. The
      // clearing of interrupt_pending above keeps it to one stall.
      std::this_thread::sleep_for(options_.stall);
      stalled = true;
    }

    // Before a stall, silence may last the full answer timeout. After one, a short silence is
    // enough to tell that the tool has given up. A given until_quiet replaces both.
    Millis wait = options_.answer_timeout;
    if (stalled) {
      wait = until_quiet ? options_.until_quiet : kQuietAfterStall;
    } else if (until_quiet) {
      wait = options_.until_quiet;
    }
    buffer.clear();
    const Received got = Take(buffer, Clock::now() + wait);
    if (got.status == IoStatus::kOk) {
      attempt.last_read = got.at;
      continue;
    }
    if (got.status != IoStatus::kTimeout) return ImageEnd::kFailed;

    // After a stall, silence means a cut-off unless an end record came and nothing is half
    // received. Without until_quiet, an end record would already have returned above.
    if (stalled && (!seen_end || decoder.MidRecord())) return ImageEnd::kCutOff;
    if (!until_quiet && !stalled) {
      Fail(CycleOutcome::kNoAnswer, "the image stopped before its end record");
      return ImageEnd::kFailed;
    }
    // Silence is the agreed end here. Events the decoder still gives on Finish are counted like
    // the others.
    events.clear();
    decoder.Finish(events);
    HandleEvents(events, attempt, image_end, seen_end);
    return ImageEnd::kComplete;
  }
}

void BootLoader::HandleEvents(std::vector<DecodeEvent>& events, Attempt& attempt,
                              std::optional<std::uint64_t>& image_end, bool& seen_end) {
  const bool until_quiet = options_.until_quiet.count() > 0;
  for (DecodeEvent& event : events) {
    switch (event.kind) {
      case DecodeEvent::Kind::kRecord:
        if (event.record.EndsImage()) {
          // Checked before the record is moved into the attempt below, since a moved-from record
          // can no longer be relied on.
          seen_end = true;
          if (!until_quiet) image_end = event.end;
        }
        attempt.records.push_back(std::move(event.record));
        break;
      case DecodeEvent::Kind::kEmptyLine:
        ++attempt.empty_lines;
        break;
      case DecodeEvent::Kind::kError:
        ++attempt.bad_records;
        log_ << "loadersim: bad record at image byte " << event.offset << ": "
             << Describe(event.error) << "\n";
        // A damaged end record still ends what the tool sends.
        if (event.error == DecodeError::kBadChecksum && event.record.EndsImage()) {
          seen_end = true;
          if (!until_quiet) image_end = event.end;
        }
        break;
    }
    // Later events of the same feed come from bytes behind the end record, which the caller
    // reports as unexpected, so they must not count as records.
    if (image_end) return;
  }
}

// A split prompt goes out in two parts with the line end only after the second; with a cut of 5,
// five characters come first. The second send sets prompt_sent_ again, so reactions count from the
// whole prompt, and a byte that comes during the pause is unexpected. A cut of 0 or past the text
// sends it whole.
bool BootLoader::Prompt(const LoaderLine& line) {
  if (options_.scenario == Scenario::kSplitPrompts && line.cut > 0 && line.cut < line.text.size()) {
    if (!SendLine(line.text.substr(0, line.cut))) return false;
    if (!Pause(options_.split_pause)) return false;
    return Note(line.text.substr(line.cut));
  }
  return Note(line.text);
}

bool BootLoader::Note(std::string_view text) {
  return SendLine(std::string(text) + std::string(kLineEnd));
}

bool BootLoader::SendLine(std::string_view text) {
  const Sent sent = io_.SendLine(text, options_.answer_timeout);
  if (sent.status != IoStatus::kOk) {
    return Fail(OutcomeOf(sent.status),
                sent.status == IoStatus::kTimeout ? "the tool stopped reading" : sent.error);
  }
  // Set by notes as well as prompts, so a prompt must be the last line sent before its answer is
  // awaited.
  prompt_sent_ = sent.stamp;
  return true;
}

// Leaves prompt_sent_ alone, as flood bytes ask for no answer. An empty span passes 0, since its
// size less one would wrap around.
bool BootLoader::SendBytes(std::span<const std::uint8_t> bytes) {
  const Sent sent = io_.Send(bytes, bytes.empty() ? 0 : bytes.size() - 1, options_.answer_timeout);
  if (sent.status != IoStatus::kOk) {
    return Fail(OutcomeOf(sent.status),
                sent.status == IoStatus::kTimeout ? "the tool stopped reading" : sent.error);
  }
  return true;
}

bool BootLoader::SendFlood() {
  const auto start = Clock::now();
  std::size_t sent = 0;
  while (sent < flood_.size()) {
    const auto now = Clock::now();
    // What is due follows from the time since the start and not since the last piece, so a late
    // wake-up is made good by a larger piece.
    const std::size_t due =
        FloodBytesDue(flood_.size(), options_.flood_rate, options_.flood_slice, now - start);
    if (due > sent) {
      if (!SendBytes(std::span<const std::uint8_t>(flood_).subspan(sent, due - sent))) {
        return false;
      }
      sent = due;
      continue;
    }
    // Sleep to the next slice boundary, counted from the start.
    const auto slices = (now - start) / options_.flood_slice + 1;
    std::this_thread::sleep_until(start + slices * options_.flood_slice);
  }
  report_.flood_ms = MillisBetween(start, Clock::now());
  return true;
}

bool BootLoader::Think() {
  Clock::duration how_long = options_.think;
  if (options_.think_jitter.count() > 0) {
    // A jitter count of 5 gives a range of 5000 and adds 0 to 4999 microseconds. The generator is
    // seeded from the options, so the same seed draws the same values.
    const auto range = static_cast<std::uint64_t>(options_.think_jitter.count()) * 1000u;
    how_long += std::chrono::microseconds(static_cast<std::int64_t>(jitter_() % range));
  }
  return Pause(how_long);
}

template <typename Accepts>
bool BootLoader::AwaitAnswer(std::string_view prompt_text, Accepts accepts) {
  // Set once, so a tool that keeps sending wrong bytes cannot put off the timeout.
  const auto deadline = Clock::now() + options_.answer_timeout;
  const std::string when = "waiting for the answer to '" + std::string(prompt_text) + "'";
  std::vector<std::uint8_t> buffer;
  for (;;) {
    buffer.clear();
    const Received got = Take(buffer, deadline);
    if (got.status == IoStatus::kTimeout) {
      return Fail(CycleOutcome::kNoAnswer, "no answer to '" + std::string(prompt_text) + "'");
    }
    if (got.status != IoStatus::kOk) return false;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      // If 'L' is awaited and "abLc" arrives, 'a' and 'b' are reported, 'L' becomes last_answer_
      // and 'c' goes to answer_rest_. That replaces the old rest, so a Pause or the download phase
      // must have used it before.
      if (accepts(buffer[i])) {
        report_.reactions_ms.push_back(MillisBetween(prompt_sent_, got.at));
        answer_at_ = got.at;
        Unexpected(std::span<const std::uint8_t>(buffer).first(i), when);
        last_answer_ = buffer[i];
        answer_rest_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(i) + 1, buffer.end());
        return true;
      }
    }
    Unexpected(buffer, when);
  }
}

// A byte set in the options is the only one accepted. Otherwise the first 'X' or 'E' is
// remembered, and after an 'X' an 'E' no longer counts.
bool BootLoader::AcceptsEraseByte(std::uint8_t byte) {
  if (options_.erase_byte) return byte == static_cast<std::uint8_t>(*options_.erase_byte);
  if (erase_byte_) return byte == *erase_byte_;
  if (byte == 'X' || byte == 'E') {
    erase_byte_ = byte;
    return true;
  }
  return false;
}

bool BootLoader::Pause(Clock::duration how_long, bool hangup_ends_it) {
  // Bytes that came with the last answer are as unexpected as later ones.
  Unexpected(answer_rest_, "after an answer");
  answer_rest_.clear();
  const auto deadline = Clock::now() + how_long;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    buffer.clear();
    // Take would record a hang-up as the outcome, so the pause that allows one reads from io_
    // directly and has to record other failures itself.
    const Received got = hangup_ends_it ? io_.Receive(buffer, deadline) : Take(buffer, deadline);
    if (got.status == IoStatus::kTimeout) return true;
    if (got.status == IoStatus::kHangup && hangup_ends_it) return true;
    if (got.status != IoStatus::kOk)
      return hangup_ends_it ? Fail(CycleOutcome::kFailed, got.error) : false;
    Unexpected(buffer, "while no answer was due");
  }
}

Received BootLoader::Take(std::vector<std::uint8_t>& into, Clock::time_point deadline) {
  const Received got = io_.Receive(into, deadline);
  // The first bytes show that the tool has the line open. On a pseudo-terminal its closing can't
  // be seen as a hang-up while we hold the slave side open too, so we let go now.
  if (got.status == IoStatus::kOk && line_.HoldingSlave()) line_.ReleaseSlave();
  if (got.status == IoStatus::kHangup) Fail(CycleOutcome::kHangup, "the tool closed the line");
  if (got.status == IoStatus::kFailed) Fail(CycleOutcome::kFailed, got.error);
  return got;
}

void BootLoader::Unexpected(std::span<const std::uint8_t> bytes, std::string_view when) {
  if (bytes.empty()) return;
  // Counted before the limit on notes is checked, so the total stays right when the log goes
  // silent. A run of 20 bytes logs the first 16 and then dots.
  report_.unexpected_bytes += bytes.size();
  if (notes_left_ == 0) return;
  --notes_left_;
  log_ << "loadersim: " << bytes.size() << " unexpected byte(s) " << when << ":";
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) log_ << ' ' << HexByte(bytes[i]);
  if (bytes.size() > 16) log_ << " ...";
  log_ << "\n";
}

bool BootLoader::Fail(CycleOutcome outcome, std::string why) {
  // The first failure stays, so a later one that follows from it can't hide the cause. The result
  // is false in either case, so that callers can return it directly.
  if (report_.outcome == CycleOutcome::kCompleted) {
    report_.outcome = outcome;
    report_.failure = std::move(why);
  }
  return false;
}

}  // namespace loadersim
