#include <array>

#include "control/file_access.h"
#include "control/windows_file.h"

namespace control {

FileError ReadWholeRegularFile(const std::string& path, std::uint64_t max_size,
                               std::string& contents) {
  contents.clear();
  const std::optional<std::wstring> wide = windows::WidePath(path);
  if (!wide) return FileError::kOpenFailed;
  // Shared with writers and readers, so a file another program holds open is
  // read rather than waited for; opening a device or a pipe does not wait
  // either. Backup semantics let a directory open, so it is told apart by
  // its handle like anything else that is no file. No security attributes:
  // the handle is not inherited.
  windows::ScopedHandle file(CreateFileW(
      wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return FileError::kOpenFailed;
  if (!windows::IsRegularFile(file.Get())) return FileError::kNotRegularFile;

  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return FileError::kReadFailed;
  if (static_cast<std::uint64_t>(size.QuadPart) > max_size) return FileError::kTooLarge;

  // Read to the end rather than to the size seen, still within the bound: the
  // file may be growing while we read it.
  std::string data;
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return FileError::kReadFailed;
    }
    if (got == 0) break;
    if (data.size() + got > max_size) return FileError::kTooLarge;
    data.append(buffer.data(), got);
  }
  contents = std::move(data);
  return FileError::kNone;
}

}  // namespace control
