#pragma once

// Incremental decoder of the image stream as the tools put it on the wire:
// 'S', the type digit, then the record's bytes in binary (count, address, data,
// checksum) and a CR. Binary bytes can take any value, so the count is the only
// way to find where a record ends.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <vector>

namespace loadersim {

// Bytes of address for a record type digit; 0 for a type no loader accepts.
std::size_t AddressSize(char type);

struct Record {
  char type = '0';                  // '0'..'9'
  std::vector<std::uint8_t> bytes;  // count, address, data, checksum as received

  std::uint32_t Address() const;
  std::span<const std::uint8_t> Data() const;
  bool EndsImage() const { return type == '7' || type == '8' || type == '9'; }
};

enum class DecodeError {
  kBadLeadingByte,  // something other than a record where one should start
  kBadType,         // 'S' not followed by a usable type digit
  kBadCount,        // count too small to hold the address and the checksum
  kMissingCr,       // no CR where the count says the record ends
  kBadChecksum,     // framing right, checksum wrong
  kTruncated,       // the stream ended inside a record
};

std::string_view Describe(DecodeError error);

struct DecodeEvent {
  enum class Kind { kRecord, kEmptyLine, kError };
  Kind kind = Kind::kRecord;
  Record record;  // Record, and the record as received for BadChecksum
  DecodeError error = DecodeError::kBadLeadingByte;
  std::uint64_t offset = 0;  // stream offset of the first byte
  std::uint64_t end = 0;     // stream offset just past the last byte
};

// After a framing error the decoder rescans the failed record's bytes from its
// second byte for the next 'S', so a damaged count cannot swallow the records
// behind it. Only attempts that began at a line start (stream start or after a
// CR) are reported; a false start found inside binary data while hunting is
// dropped silently, so one damaged stretch costs one error, not dozens.
// A read of the image file holding only its line end comes out as LF, NUL, CR;
// that is reported as an EmptyLine, not an error.
class RecordDecoder {
 public:
  void Feed(std::span<const std::uint8_t> bytes, std::vector<DecodeEvent>& out);
  // The stream is over: a record still open is reported as Truncated.
  void Finish(std::vector<DecodeEvent>& out);
  void Reset();

  bool MidRecord() const { return !candidate_.empty(); }
  std::uint64_t Position() const { return position_; }

 private:
  struct Pending {
    std::uint8_t byte;
    std::uint64_t offset;
  };

  void Drain(std::vector<DecodeEvent>& out);
  void Step(std::uint8_t byte, std::uint64_t offset, std::vector<DecodeEvent>& out);
  void StepEmptyLine(std::uint8_t byte, std::uint64_t offset, std::vector<DecodeEvent>& out);
  void CompleteRecord(std::uint64_t offset, std::vector<DecodeEvent>& out);
  void Fail(DecodeError error, std::vector<DecodeEvent>& out);
  void Report(DecodeError error, std::uint64_t offset, std::uint64_t end,
              std::vector<DecodeEvent>& out);
  void EndLine();

  std::vector<std::uint8_t> candidate_;
  std::uint64_t candidate_offset_ = 0;
  bool candidate_aligned_ = true;
  bool hunting_ = false;
  bool at_line_start_ = true;
  std::deque<Pending> pending_;
  std::uint64_t position_ = 0;
};

}  // namespace loadersim
