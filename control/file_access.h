#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace control {

// Why a file could not be read or written.
enum class FileError {
  kNone,
  kOpenFailed,      // missing, no permission, or any other failure to open
  kNotRegularFile,  // a FIFO, device, directory or socket, checked on the opened file
  kTooLarge,        // larger than the caller's bound; nothing was read
  kReadFailed,      // a read error part way, whatever the reason
  kWriteFailed,     // a failed or short write
};

// What an opened file is, where it is no regular file.
enum class FileKind { kRegular, kDirectory, kFifo, kDevice, kSocket, kOther };

// The why behind a refusal, for a caller that tells it: the system's error
// where opening or reading failed (OpenFailed, ReadFailed), and what the
// file is where it is no regular file (NotRegularFile). A missing file is
// std::errc::no_such_file_or_directory on either system.
struct FileFailure {
  std::error_code system_error;
  FileKind kind = FileKind::kRegular;
};

// Reads a whole regular file into `contents` in one pass and closes it. The
// file is opened without blocking and without being inherited, and its type
// is taken from the opened file, not the path, so nothing put in its place
// can hang the program. Bytes are read as they are (no line-end translation).
// A file larger than `max_size` is refused before anything is read. Where
// `failure` is given, a refusal fills it in.
FileError ReadWholeRegularFile(const std::string& path, std::uint64_t max_size,
                               std::string& contents, FileFailure* failure = nullptr);

// A regular file opened for writing. Anything else in its place is refused
// without being truncated or written.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file or truncates it once it is known to be regular.
  FileError Open(const std::string& path);
  // Writes every byte of `bytes` to the operating system, or reports
  // WriteFailed; bytes are written as they are. When a write fails part way,
  // what it had put in the file is cut off again, so the file ends where the
  // previous successful write ended.
  FileError Write(std::string_view bytes);
  void Close();
  bool IsOpen() const { return handle_ != kClosed; }

  // True while the file written is still the one its name names, from the
  // current directory: false once it was deleted, or another file took its
  // name (moved over it, deleted and made again), since no one would ever
  // read what goes in then. Two system calls; once per write is cheap.
  bool IsStillNamed() const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a Windows HANDLE
  std::string path_;                // as it was opened
};

}  // namespace control
