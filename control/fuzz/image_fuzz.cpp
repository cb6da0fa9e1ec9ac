// Arbitrary image files through the loader and the transfer of both
// programs. The image is written to the current directory, where the
// programs look for it.
//
// Checked on every input: the loader gives back exactly the file's bytes, or
// refuses a file past its bound; a completed transfer put exactly the file's
// records on the wire, decoded and checked here independently, even when the
// file was overwritten or cut short once the first byte went out; a refused
// file sent nothing and was refused for a reason the file really has (its
// first line sent that is no whole record, no end record, or no record to
// send); the dialogue stays armed unless the transfer completed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "control/file_access.h"
#include "control/image_file.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/control_fakes.h"

namespace {

using testsupport::ControlRig;

// Lines end at CR LF, LF or a CR alone; spaces and tabs alone are blank.
std::vector<std::string> TextLines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find_first_of("\r\n", at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    if (line.find_first_not_of(" \t") == std::string::npos) line.clear();
    lines.push_back(line);
    at = end + (file.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

int Digit(char c) {
  const std::string upper = "0123456789ABCDEF";
  const std::string lower = "0123456789abcdef";
  if (const std::size_t at = upper.find(c); at != std::string::npos) return static_cast<int>(at);
  if (const std::size_t at = lower.find(c); at != std::string::npos) return static_cast<int>(at);
  return -1;
}

// Bytes of address of each record type digit, S4 having none.
std::size_t AddressBytes(char type) {
  const std::string sizes = "2234023432";
  return static_cast<std::size_t>(sizes[static_cast<std::size_t>(type - '0')] - '0');
}

// The record form of one line, or nothing when it is no whole S-record: "S",
// a type digit, then pairs of which the first counts the rest, which hold at
// least the address and the checksum, and the last is the ones' complement of
// the sum of the others.
std::optional<std::string> Record(const std::string& line) {
  if (line.empty()) return std::string();
  if (line.size() < 4 || line.size() % 2 != 0 || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
    return std::nullopt;
  }
  std::string wire = line.substr(0, 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < line.size(); i += 2) {
    const int high = Digit(line[i]);
    const int low = Digit(line[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    const unsigned byte = static_cast<unsigned>(high * 16 + low);
    if (i + 2 < line.size()) sum += byte;
    wire.push_back(static_cast<char>(byte));
  }
  const std::size_t count = static_cast<unsigned char>(wire[2]);
  if (count != wire.size() - 3 || count < AddressBytes(line[1]) + 1) return std::nullopt;
  if (static_cast<unsigned char>(wire.back()) != (~sum & 0xFFu)) return std::nullopt;
  return wire + "\r";
}

bool IsEnd(const std::string& line) {
  return line.size() >= 2 && (line[1] == '7' || line[1] == '8' || line[1] == '9');
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The loader against bounds around the file's size.
void CheckLoader(const std::string& file) {
  WriteFile("image", file);
  for (const std::uint64_t bound : {file.size(), file.size() + 1, file.size() - 1}) {
    std::string contents = "stale";
    const control::FileError error = control::ReadWholeRegularFile("image", bound, contents);
    if (bound >= file.size()) {
      CHECK(error == control::FileError::kNone);
      CHECK(contents == file);
    } else {
      CHECK(error == control::FileError::kTooLarge);
      CHECK(contents.empty());
    }
  }
  control::ImageFile image;
  CHECK(image.Load("image") == control::FileError::kNone);
  CHECK(control::ImageFileSize(image) == file.size());
}

// `change` is put in the file's place once the first byte has gone out.
void Check(bool loader, const std::string& file, const std::string& change) {
  ControlRig rig(loader ? imageloader::kProfile : portwatch::kProfile);
  WriteFile(rig.link.ImageFileName, file);
  rig.Start();
  rig.port.fail_send = [&](int call) {
    if (call == 1) WriteFile(rig.link.ImageFileName, change);
    return false;
  };
  rig.Receive("Download Now\r\n");
  CHECK(rig.window.boxes.size() == 1);
  const std::string& box = rig.window.boxes.front();

  const std::vector<std::string> lines = TextLines(file);
  const auto refused = [&](const std::string& text) {
    CHECK(box == text);
    CHECK(rig.port.send_calls == 0);
    CHECK(rig.link.Active);
  };
  // imageloader never sends its first line, so flash bytes there would be
  // lost: it refuses the file.
  if (loader && !lines.empty() && lines[0].size() >= 2 && lines[0][0] == 'S' &&
      lines[0][1] >= '1' && lines[0][1] <= '3') {
    return refused("FILE format Error(line 1)");
  }
  // imageloader sends from the second line through the first end record, and
  // the second even when the first is the end record; portwatch every line.
  const std::size_t first = loader ? 1 : 0;
  std::size_t last = lines.size();  // one past
  if (loader) {
    std::size_t end = 0;
    while (end < lines.size() && !IsEnd(lines[end])) ++end;
    last = std::min(lines.size(), std::max<std::size_t>(end + 1, 2));
  }
  // Every line sent is checked in order, before the end is looked for.
  std::string wire;
  for (std::size_t i = first; i < last; ++i) {
    const std::optional<std::string> record = Record(lines[i]);
    if (!record) return refused("FILE format Error(line " + std::to_string(i + 1) + ")");
    wire += *record;
  }
  const bool any_text =
      std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return !l.empty(); });
  if (loader && std::none_of(lines.begin(), lines.end(), IsEnd)) {
    return refused(any_text ? "FILE format Error(no end record)" : "FILE format Error(no record)");
  }
  if (wire.empty()) return refused("FILE format Error(no record)");
  CHECK(box == "Transfer Compelete");
  CHECK(rig.port.wire == wire);
  CHECK(!rig.link.Active);
  if (loader) CHECK(rig.window.steps <= 149);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  CheckLoader(file);
  // Overwritten with other lines, and cut short.
  const std::string reversed(file.rbegin(), file.rend());
  const std::string half = file.substr(0, file.size() / 2);
  Check(true, file, reversed);
  Check(false, file, reversed);
  Check(true, file, half);
  Check(false, file, half);
  return 0;
}
