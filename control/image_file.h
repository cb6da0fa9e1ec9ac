#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/file_access.h"
#include "control/variant_profile.h"
#include "control/wire_form.h"

namespace control {

// The largest image that loads: at 57600 baud six hours of line time, far
// past any real image, and small enough that the bytes and every count of a
// transfer stay bounded.
inline constexpr std::uint64_t kMaxImageSize = std::uint64_t{256} << 20;

// An S-record image read whole into memory once, so that nothing done to the
// file afterwards changes what goes out. Lines are read whole, whatever their
// length.
class ImageFile {
 public:
  // The file is closed again before this returns; on failure the image is
  // empty.
  FileError Load(const std::string& path);
  // Gives the memory back.
  void Close() { std::string().swap(bytes_); }

  // The bytes as the file held them, line ends included.
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The lines of an image in order, each a view into the image. CR LF, LF and a
// CR alone each end a line; a line of spaces and tabs alone is blank (empty).
class ImageLines {
 public:
  explicit ImageLines(const ImageFile& image) : rest_(image.Bytes()) {}

  // False at the end. A last line without a line end is still a line.
  bool Next(std::string_view& line);

 private:
  std::string_view rest_;
};

// Lines up to and including the first S7, S8 or S9 record, or nothing when the
// image has none.
std::optional<std::uint64_t> CountImageLines(const ImageFile& image);

// Size in bytes, as the file held them.
std::uint64_t ImageFileSize(const ImageFile& image);

// Why an image may not go out, found before its first byte does: a device
// must never be sent part of a record, nor be told an image came that held
// nothing for it.
struct ImageFault {
  enum class Kind {
    kNoRecord,     // no record that would go out
    kNoEndRecord,  // imageloader: the loader would wait for an end that never comes
    kBadLine,      // `line` is no whole record
  };
  Kind kind;
  std::uint64_t line = 0;  // kBadLine: its 1-based number
};

// The lines that go out, checked in file order: for kByLines those from the
// second (the first is never sent, and may not be an S1, S2 or S3 record,
// whose bytes would be lost) through the first S7, S8 or S9 record,
// each checked before it is taken for the end, so a file of another format is
// told by its first line that would go out; for kByCharacters every line.
std::optional<ImageFault> CheckImage(const ImageFile& image, TransferPacing pacing);

// The lines one transfer of a checked image sends, in order, each with its
// 1-based number, until `send(line, number)` returns false (and this false
// then): for kByLines the second through the first S7, S8 or S9 record (the
// second even when the first line is that record), for kByCharacters every
// line. The transfer and the count of its bytes both walk it, so that they
// cannot differ.
template <typename Send>
bool ForEachLineSent(const ImageFile& image, TransferPacing pacing, Send&& send) {
  ImageLines lines(image);
  std::string_view line;
  std::uint64_t number = 0;
  if (pacing == TransferPacing::kByCharacters) {
    while (lines.Next(line)) {
      if (!send(line, ++number)) return false;
    }
    return true;
  }
  if (!lines.Next(line)) return true;  // the first line is never sent
  const bool first_ends = IsTerminationRecord(line);
  for (number = 1; lines.Next(line);) {
    if (!send(line, ++number)) return false;
    if (first_ends || IsTerminationRecord(line)) break;
  }
  return true;
}

// The bytes one transfer of a checked image puts on the wire.
std::uint64_t ImageWireBytes(const ImageFile& image, TransferPacing pacing);

}  // namespace control
