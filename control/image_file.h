#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace control {

// An S-record image read in text mode on every platform: LF ends a line and a
// CR before it is dropped, since image files come from Windows. Lines are read
// whole, whatever their length.
class ImageFile {
 public:
  // Only a regular file is an image; a directory or a device is refused.
  bool Open(const std::string& path);
  void Close() { stream_.close(); }

  // False at end of file. A last line without a line end is still a line.
  bool ReadLine(std::string& line);
  void Rewind();

  std::ifstream& Stream() { return stream_; }

 private:
  std::ifstream stream_;
};

// Lines up to and including the first S7, S8 or S9 record, or nothing when the
// file has none. Leaves the file at its start.
std::optional<std::int32_t> CountImageLines(ImageFile& file);

// Size in bytes; the read position is kept.
std::int64_t ImageFileSize(ImageFile& file);

// The 1-based number of the first line in [first, last] that the loader
// cannot take. Leaves the file at its start.
std::optional<std::int32_t> FindUnsendableLine(ImageFile& file, std::int32_t first,
                                               std::int32_t last);

}  // namespace control
