#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "control/file_access.h"

namespace control {

namespace {

int Descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

void CloseDescriptor(int fd) {
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  ::close(fd);
}

}  // namespace

FileError OutputFile::Open(const std::string& path) {
  Close();
  // Not truncated and not blocking until the type is known: a FIFO without a
  // reader fails at once, and nothing but a regular file is ever changed. A
  // terminal in its place must not become the program's controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return FileError::kOpenFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    CloseDescriptor(fd);
    return FileError::kOpenFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    CloseDescriptor(fd);
    return FileError::kNotRegularFile;
  }
  if (::ftruncate(fd, 0) != 0) {
    CloseDescriptor(fd);
    return FileError::kOpenFailed;
  }
  handle_ = fd;
  path_ = path;
  return FileError::kNone;
}

bool OutputFile::IsStillNamed() const {
  if (!IsOpen()) return false;
  struct stat open {};
  struct stat named {};
  // A link followed: the name may be a link to the file written.
  if (::fstat(Descriptor(handle_), &open) != 0 || open.st_nlink == 0) return false;
  if (::stat(path_.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

FileError OutputFile::Write(std::string_view bytes) {
  if (!IsOpen()) return FileError::kWriteFailed;
  const int fd = Descriptor(handle_);
  off_t taken = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Part of the bytes went in before the failure: take them back, so the
      // file ends where the previous write ended and holds no torn piece.
      if (taken > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= taken && ::ftruncate(fd, end - taken) == 0) ::lseek(fd, end - taken, SEEK_SET);
      }
      return FileError::kWriteFailed;
    }
    taken += written;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return FileError::kNone;
}

void OutputFile::Close() {
  if (!IsOpen()) return;
  CloseDescriptor(Descriptor(handle_));
  handle_ = kClosed;
  path_.clear();
}

}  // namespace control
