#include <array>

#include "control/file_access.h"
#include "control/windows_file.h"

namespace control {

namespace {

// The system's error in the words both systems share where there are such,
// so that a caller tells a missing file or a refusal alike on either.
std::error_code LastError() {
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::make_error_code(std::errc::device_or_resource_busy);
    default:
      return std::error_code(static_cast<int>(error), std::system_category());
  }
}

FileKind KindOf(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return FileKind::kFifo;
    case FILE_TYPE_CHAR:
      return FileKind::kDevice;
    default:
      return FileKind::kOther;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return FileKind::kOther;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                 : FileKind::kRegular;
}

}  // namespace

FileError ReadWholeRegularFile(const std::string& path, std::uint64_t max_size,
                               std::string& contents, FileFailure* failure) {
  contents.clear();
  FileFailure ignored;
  FileFailure& why = failure != nullptr ? *failure : ignored;
  why = {};
  const auto system_failure = [&why](FileError error) {
    why.system_error = LastError();
    return error;
  };
  const std::optional<std::wstring> wide = windows::WidePath(path);
  if (!wide) {
    // A name no file can have in the ANSI code page.
    why.system_error = std::make_error_code(std::errc::invalid_argument);
    return FileError::kOpenFailed;
  }
  // Shared with writers and readers, so a file another program holds open is
  // read rather than waited for; opening a device or a pipe does not wait
  // either. Backup semantics let a directory open, so it is told apart by
  // its handle like anything else that is no file. No security attributes:
  // the handle is not inherited.
  windows::ScopedHandle file(CreateFileW(
      wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.Valid()) return system_failure(FileError::kOpenFailed);
  why.kind = KindOf(file.Get());
  if (why.kind != FileKind::kRegular) return FileError::kNotRegularFile;

  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return system_failure(FileError::kReadFailed);
  if (static_cast<std::uint64_t>(size.QuadPart) > max_size) return FileError::kTooLarge;

  // Read to the end rather than to the size seen, still within the bound: the
  // file may be growing while we read it.
  std::string data;
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return system_failure(FileError::kReadFailed);
    }
    if (got == 0) break;
    if (data.size() + got > max_size) return FileError::kTooLarge;
    data.append(buffer.data(), got);
  }
  contents = std::move(data);
  return FileError::kNone;
}

}  // namespace control
