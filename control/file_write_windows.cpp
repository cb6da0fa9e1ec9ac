#include <algorithm>

#include "control/file_access.h"
#include "control/windows_file.h"

namespace control {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

FileError OutputFile::Open(const std::string& path) {
  Close();
  const std::optional<std::wstring> wide = windows::WidePath(path);
  if (!wide) return FileError::kOpenFailed;
  // Opened without truncating, so that nothing but a disk file is ever cut
  // short; readers may look at the file while it is written. A directory does
  // not open for writing. The handle is not inherited.
  windows::ScopedHandle file(CreateFileW(wide->c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return FileError::kOpenFailed;
  if (!windows::IsRegularFile(file.Get())) return FileError::kNotRegularFile;
  // A new handle stands at the start: this truncates to nothing.
  if (!SetEndOfFile(file.Get())) return FileError::kOpenFailed;
  handle_ = reinterpret_cast<std::intptr_t>(file.Release());
  path_ = path;
  return FileError::kNone;
}

bool OutputFile::IsStillNamed() const {
  if (!IsOpen()) return false;
  const HANDLE file = AsHandle(handle_);
  BY_HANDLE_FILE_INFORMATION open{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandle(file, &open) || open.nNumberOfLinks == 0) return false;
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      standard.DeletePending) {
    return false;
  }
  const std::optional<std::wstring> wide = windows::WidePath(path_);
  if (!wide) return false;
  // Asks for no access, so it opens beside the writing handle whatever that
  // one shares.
  const windows::ScopedHandle named(
      CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!named.Valid() || !GetFileInformationByHandle(named.Get(), &info)) return false;
  return info.dwVolumeSerialNumber == open.dwVolumeSerialNumber &&
         info.nFileIndexHigh == open.nFileIndexHigh && info.nFileIndexLow == open.nFileIndexLow;
}

FileError OutputFile::Write(std::string_view bytes) {
  if (!IsOpen()) return FileError::kWriteFailed;
  const HANDLE file = AsHandle(handle_);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, &start, FILE_CURRENT)) {
    return FileError::kWriteFailed;
  }
  // The handle has no text mode: every byte goes out once, as it is.
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written != chunk) {
      // Part of the bytes may have gone in before the failure: cut them off
      // again, so the file ends where the previous write ended.
      if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
      return FileError::kWriteFailed;
    }
    bytes.remove_prefix(chunk);
  }
  return FileError::kNone;
}

void OutputFile::Close() {
  if (!IsOpen()) return;
  CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
  path_.clear();
}

}  // namespace control
