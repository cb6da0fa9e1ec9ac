#include "control/image_file.h"

#include "control/wire_form.h"

namespace control {

FileError ImageFile::Load(const std::string& path) {
  const FileError error = ReadWholeRegularFile(path, kMaxImageSize, bytes_);
  if (error != FileError::kNone) Close();
  return error;
}

namespace {

// Spaces and tabs alone: nothing a loader could take, and nothing a person
// sees.
bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

bool ImageLines::Next(std::string_view& line) {
  if (rest_.empty()) return false;
  // CR LF, LF and a CR alone each end a line: files come from Windows, Unix
  // and old Mac tools alike.
  const std::size_t end = rest_.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
  } else {
    line = rest_.substr(0, end);
    const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
  }
  if (IsBlank(line)) line = {};
  return true;
}

std::optional<std::uint64_t> CountImageLines(const ImageFile& image) {
  ImageLines lines(image);
  std::uint64_t count = 0;
  for (std::string_view line; lines.Next(line);) {
    ++count;
    if (IsTerminationRecord(line)) return count;
  }
  return std::nullopt;
}

std::uint64_t ImageFileSize(const ImageFile& image) {
  return image.Bytes().size();
}

std::optional<ImageFault> CheckImage(const ImageFile& image, TransferPacing pacing) {
  const bool by_lines = pacing == TransferPacing::kByLines;
  const std::uint64_t first_sent = by_lines ? 2 : 1;
  ImageLines lines(image);
  std::string_view line;
  bool any_text = false;  // a line that is not blank, sent or not
  bool any_sent = false;  // a record among the lines sent
  std::optional<std::uint64_t> end;
  for (std::uint64_t number = 1; lines.Next(line); ++number) {
    any_text |= !line.empty();
    // imageloader never sends its first line: a record of flash bytes there
    // would be lost, where a header or text is only left out.
    if (by_lines && number == 1 && IsDataRecord(line)) {
      return ImageFault{ImageFault::Kind::kBadLine, number};
    }
    if (number >= first_sent) {
      if (!IsSendableLine(line)) return ImageFault{ImageFault::Kind::kBadLine, number};
      any_sent |= !line.empty();
    }
    if (!by_lines) continue;
    if (!end && IsTerminationRecord(line)) end = number;
    // An end record on the first line still lets the second go out.
    if (end && number >= first_sent) break;
  }
  if (by_lines && !end) {
    return ImageFault{any_text ? ImageFault::Kind::kNoEndRecord : ImageFault::Kind::kNoRecord};
  }
  if (!any_sent) return ImageFault{ImageFault::Kind::kNoRecord};
  return std::nullopt;
}

std::uint64_t ImageWireBytes(const ImageFile& image, TransferPacing pacing) {
  std::uint64_t bytes = 0;
  ForEachLineSent(image, pacing, [&bytes](std::string_view line, std::uint64_t /*number*/) {
    ForEachWireByte(line, [&bytes](char /*byte*/, WirePart /*part*/) {
      ++bytes;
      return true;
    });
    return true;
  });
  return bytes;
}

}  // namespace control
