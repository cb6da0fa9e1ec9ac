#include "control/image_file.h"

#include <filesystem>

#include "control/wire_form.h"

namespace control {

bool ImageFile::Open(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  stream_.open(path, std::ios::in | std::ios::binary);
  return stream_.is_open();
}

bool ImageFile::ReadLine(std::string& line) {
  if (!std::getline(stream_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void ImageFile::Rewind() {
  stream_.clear();
  stream_.seekg(0);
}

std::optional<std::int32_t> CountImageLines(ImageFile& file) {
  std::optional<std::int32_t> total;
  std::int32_t count = 0;
  std::string line;
  while (file.ReadLine(line)) {
    ++count;
    if (IsTerminationRecord(line)) {
      total = count;
      break;
    }
  }
  file.Rewind();
  return total;
}

std::int64_t ImageFileSize(ImageFile& file) {
  std::ifstream& stream = file.Stream();
  stream.clear();
  const std::streampos position = stream.tellg();
  stream.seekg(0, std::ios::end);
  const std::streampos end = stream.tellg();
  stream.seekg(position);
  return static_cast<std::int64_t>(end);
}

std::optional<std::int32_t> FindUnsendableLine(ImageFile& file, std::int32_t first,
                                               std::int32_t last) {
  std::optional<std::int32_t> bad;
  std::string line;
  for (std::int32_t number = 1; number <= last && file.ReadLine(line); ++number) {
    if (number >= first && !IsSendableLine(line)) {
      bad = number;
      break;
    }
  }
  file.Rewind();
  return bad;
}

}  // namespace control
