/*
 * Splits an image into lines, picks the range the walk calls for and joins those lines' wire
 * bytes. The lines are views into the caller's text, which has to outlive them. Record lengths and
 * checksums go through unexamined.
 */
#include "tests/support/wire_oracle.h"

#include <algorithm>
#include <vector>

namespace testsupport {

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

std::string WireForm(std::string_view line) {
  if (line.empty()) return {};
  std::string wire(line.substr(0, 2));
  // "S10A" gives 'S', '1' and the byte 0x0A; a last digit without a partner is dropped.
  for (std::size_t i = 2; i + 1 < line.size(); i += 2) {
    wire.push_back(static_cast<char>(HexValue(line[i]) * 16 + HexValue(line[i + 1])));
  }
  wire.push_back('\r');
  return wire;
}

namespace {

// The file's lines, ended by CR LF, LF or a CR alone; one of spaces and
// tabs alone is blank.
std::vector<std::string_view> Lines(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    std::size_t length = 0;
    while (length < file.size() && file[length] != '\r' && file[length] != '\n') ++length;
    std::string_view line = file.substr(0, length);
    std::size_t ending = length < file.size() ? 1 : 0;
    // Taken as two endings, CR LF would add an empty line and shift which line counts as the
    // second.
    if (file.substr(length).starts_with("\r\n")) ending = 2;
    file.remove_prefix(length + ending);
    // A blank line stays in the list as an empty entry, so it still counts as a line.
    if (std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t'; })) line = {};
    lines.push_back(line);
  }
  return lines;
}

bool EndsImage(std::string_view line) {
  return line.size() >= 2 && line[1] >= '7' && line[1] <= '9';
}

}  // namespace

std::string ImageWireForm(std::string_view file, ImageWalk walk) {
  const std::vector<std::string_view> lines = Lines(file);
  std::size_t first = 0;
  std::size_t end = lines.size();
  if (walk == ImageWalk::kLinePaced) {
    const auto last = std::find_if(lines.begin(), lines.end(), EndsImage);
    if (last == lines.end()) return {};
    // Line 2 goes out even when line 1 is itself the end record.
    first = 1;
    // An end record at index 0 gives 1, raised to 2; in a one-line file the size brings it back to
    // 1, and nothing is sent.
    const auto through = static_cast<std::size_t>(last - lines.begin()) + 1;
    end = std::min(lines.size(), std::max<std::size_t>(through, 2));
  }
  std::string wire;
  for (std::size_t i = first; i < end; ++i) wire += WireForm(lines[i]);
  return wire;
}

}  // namespace testsupport
