#include "control/image_file.h"

#include "control/wire_form.h"

namespace control {

FileError ImageFile::Load(const std::string& path) {
  const FileError error = ReadWholeRegularFile(path, kMaxImageSize, bytes_);
  if (error != FileError::kNone) Close();
  return error;
}

bool ImageLines::Next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find('\n');
  if (end == std::string_view::npos) {
    line = rest_;
    rest_ = {};
  } else {
    line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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

std::optional<std::uint64_t> FindUnsendableLine(const ImageFile& image, std::uint64_t first,
                                                std::uint64_t last) {
  ImageLines lines(image);
  std::string_view line;
  for (std::uint64_t number = 1; number <= last && lines.Next(line); ++number) {
    if (number >= first && !IsSendableLine(line)) return number;
  }
  return std::nullopt;
}

}  // namespace control
