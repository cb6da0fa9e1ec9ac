/*
 * Turns a byte stream into record, empty-line and error events, one byte at a time, so a record
 * may be split across Feed calls at any point. Bytes go through a queue into Step, which grows a
 * candidate until its count byte says it is complete. A failed candidate loses its first byte and
 * the rest goes back to the front of the queue, ahead of newer input. Finish must follow the last
 * Feed for an open candidate to be resolved. Events are appended to the caller's vector, which is
 * not cleared here.
 */
#include "tools/loadersim/record_decoder.h"

namespace loadersim {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// 'S', type, count; the count's bytes follow, then the CR.
constexpr std::size_t kHeaderSize = 3;

}  // namespace

// Zero doubles as the "unusable type" answer that Step tests for, so '4' and non-digits end a
// candidate at its second byte.
std::size_t AddressSize(char type) {
  switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
      return 2;
    case '2':
    case '6':
    case '8':
      return 3;
    case '3':
    case '7':
      return 4;
    default:
      return 0;
  }
}

std::uint32_t Record::Address() const {
  std::uint32_t value = 0;
  const std::size_t size = AddressSize(type);
  // Big-endian, starting after the count byte: 05 12 34 gives 0x1234 for a type '1' record. The
  // size check keeps a default-made Record with no bytes in range.
  for (std::size_t i = 1; i <= size && i < bytes.size(); ++i) {
    value = (value << 8) | bytes[i];
  }
  return value;
}

std::span<const std::uint8_t> Record::Data() const {
  const std::size_t first = 1 + AddressSize(type);
  // Both the address and the checksum must be there before the subtraction below, which would
  // otherwise wrap. A type '1' record of 6 bytes has first = 3 and yields 2 data bytes. The span
  // points into this record and is valid only while its bytes are.
  if (bytes.size() < first + 1) return {};
  return std::span<const std::uint8_t>(bytes).subspan(first, bytes.size() - first - 1);
}

std::string_view Describe(DecodeError error) {
  switch (error) {
    case DecodeError::kBadLeadingByte:
      return "no record start";
    case DecodeError::kBadType:
      return "bad record type";
    case DecodeError::kBadCount:
      return "count too small";
    case DecodeError::kMissingCr:
      return "no CR after the counted bytes";
    case DecodeError::kBadChecksum:
      return "bad checksum";
    case DecodeError::kTruncated:
      return "record cut short";
  }
  return "unknown";
}

void RecordDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<DecodeEvent>& out) {
  for (const std::uint8_t byte : bytes) {
    // The offset is fixed here once; replayed bytes keep theirs, so position_ counts each received
    // byte a single time.
    pending_.push_back({byte, position_++});
    Drain(out);
  }
}

void RecordDecoder::Finish(std::vector<DecodeEvent>& out) {
  // Each pass may start a new (unaligned, hence silent) attempt inside the
  // replayed bytes; those are cut short too.
  while (!candidate_.empty()) {
    // Each failure drops one byte for good and replays the others, so the loop ends.
    Fail(DecodeError::kTruncated, out);
    Drain(out);
  }
}

void RecordDecoder::Reset() {
  *this = RecordDecoder();
}

void RecordDecoder::Drain(std::vector<DecodeEvent>& out) {
  while (!pending_.empty()) {
    const Pending next = pending_.front();
    pending_.pop_front();
    Step(next.byte, next.offset, out);
  }
}

void RecordDecoder::Step(std::uint8_t byte, std::uint64_t offset, std::vector<DecodeEvent>& out) {
  // No candidate is open: this byte either starts one or is skipped. Any CR, even inside noise,
  // makes the byte after it a line start.
  if (candidate_.empty()) {
    const bool aligned = at_line_start_;
    at_line_start_ = byte == kCr;
    // An 'S' may start a record anywhere, but LF counts only at a line start.
    if (byte == 'S' || (byte == kLf && aligned)) {
      candidate_.push_back(byte);
      candidate_offset_ = offset;
      candidate_aligned_ = aligned;
      return;
    }
    // Only the first stray byte is reported; hunting_ then stays set until EndLine.
    if (!hunting_) {
      Report(DecodeError::kBadLeadingByte, offset, offset + 1, out);
      hunting_ = true;
    }
    return;
  }

  candidate_.push_back(byte);
  if (candidate_.front() == kLf) {
    StepEmptyLine(byte, offset, out);
    return;
  }
  const std::size_t size = candidate_.size();
  if (size == 2) {
    if (AddressSize(static_cast<char>(byte)) == 0) Fail(DecodeError::kBadType, out);
    return;
  }
  const std::size_t addr = AddressSize(static_cast<char>(candidate_[1]));
  const std::size_t count = candidate_[2];
  if (size == kHeaderSize) {
    // The count covers address, data and checksum, so a type '1' record needs at least 3.
    // CompleteRecord relies on this to have a checksum byte to read.
    if (count < addr + 1) Fail(DecodeError::kBadCount, out);
    return;
  }
  // Header, counted bytes and CR: a count of 3 is complete at 7 bytes. CR values before that point
  // are data and must not end the record.
  if (size < kHeaderSize + count + 1) return;
  if (byte != kCr) {
    Fail(DecodeError::kMissingCr, out);
    return;
  }
  CompleteRecord(offset, out);
}

void RecordDecoder::StepEmptyLine(std::uint8_t byte, std::uint64_t offset,
                                  std::vector<DecodeEvent>& out) {
  if (candidate_.size() == 2) {
    if (byte != 0) Fail(DecodeError::kBadLeadingByte, out);
    return;
  }
  if (byte != kCr) {
    Fail(DecodeError::kBadLeadingByte, out);
    return;
  }
  DecodeEvent event;
  event.kind = DecodeEvent::Kind::kEmptyLine;
  event.offset = candidate_offset_;
  event.end = offset + 1;
  out.push_back(std::move(event));
  EndLine();
}

void RecordDecoder::CompleteRecord(std::uint64_t offset, std::vector<DecodeEvent>& out) {
  Record record;
  record.type = static_cast<char>(candidate_[1]);
  // Drops 'S', the type and the CR, leaving the count first and the checksum last.
  record.bytes.assign(candidate_.begin() + 2, candidate_.end() - 1);
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < record.bytes.size(); ++i) sum += record.bytes[i];
  // The checksum is the ones' complement of the low byte of the sum, count included: 03 00 00 sums
  // to 3, so FC is expected.
  const auto expected = static_cast<std::uint8_t>(~sum & 0xFFu);
  if (expected != record.bytes.back()) {
    if (!candidate_aligned_) {
      // A start found inside binary data that happens to frame: most likely
      // not a record at all, so rescan instead of skipping its bytes.
      Fail(DecodeError::kBadChecksum, out);
      return;
    }
    // At a line start the framing is trusted despite the bad sum: the record is consumed whole and
    // handed over with the error, and the next byte begins a new line.
    DecodeEvent event;
    event.kind = DecodeEvent::Kind::kError;
    event.error = DecodeError::kBadChecksum;
    event.record = std::move(record);
    event.offset = candidate_offset_;
    event.end = offset + 1;
    out.push_back(std::move(event));
    EndLine();
    return;
  }
  DecodeEvent event;
  event.kind = DecodeEvent::Kind::kRecord;
  event.record = std::move(record);
  event.offset = candidate_offset_;
  event.end = offset + 1;
  out.push_back(std::move(event));
  EndLine();
}

// Needs a non-empty candidate, since size() - 1 would wrap on an empty one.
void RecordDecoder::Fail(DecodeError error, std::vector<DecodeEvent>& out) {
  const std::uint64_t end = candidate_offset_ + candidate_.size();
  if (candidate_aligned_) Report(error, candidate_offset_, end, out);
  hunting_ = true;
  at_line_start_ = false;  // the failed start byte was 'S' or LF, never a CR
  std::uint64_t replay_offset = end;
  // Walks backwards because each push_front lands ahead of the last, which restores stream order.
  // A candidate of 4 bytes at offset 10 replays offsets 11 to 13.
  for (std::size_t i = candidate_.size() - 1; i >= 1; --i) {
    pending_.push_front({candidate_[i], --replay_offset});
  }
  candidate_.clear();
}

void RecordDecoder::Report(DecodeError error, std::uint64_t offset, std::uint64_t end,
                           std::vector<DecodeEvent>& out) {
  DecodeEvent event;
  event.kind = DecodeEvent::Kind::kError;
  event.error = error;
  event.offset = offset;
  event.end = end;
  out.push_back(std::move(event));
}

void RecordDecoder::EndLine() {
  candidate_.clear();
  hunting_ = false;
  at_line_start_ = true;
}

}  // namespace loadersim
