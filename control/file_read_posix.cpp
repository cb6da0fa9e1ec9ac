#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>

#include "control/file_access.h"

namespace control {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// One read, retried when interrupted: the count read, 0 at end of file, -1
// on any other error.
ssize_t ReadSome(int fd, char* into, std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(fd, into, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

}  // namespace

FileError ReadWholeRegularFile(const std::string& path, std::uint64_t max_size,
                               std::string& contents, FileFailure* failure) {
  contents.clear();
  FileFailure ignored;
  FileFailure& why = failure != nullptr ? *failure : ignored;
  why = {};
  // errno is taken at once, before a close on the way out can change it.
  const auto system_failure = [&why](FileError error) {
    why.system_error = std::error_code(errno, std::generic_category());
    return error;
  };
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) return system_failure(FileError::kOpenFailed);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return system_failure(FileError::kOpenFailed);
  why.kind = KindOf(status.st_mode);
  if (why.kind != FileKind::kRegular) return FileError::kNotRegularFile;
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > max_size) {
    return FileError::kTooLarge;
  }

  // The size fstat gave, and one byte more for the read that finds the end,
  // are read straight into place, so a file that keeps still is never copied.
  // One that grew since goes on in chunks, kept to one byte past the bound so
  // that growth past it is seen without holding more.
  constexpr std::size_t kChunk = 64 * 1024;
  const std::uint64_t keep_limit =
      max_size < std::numeric_limits<std::uint64_t>::max() ? max_size + 1 : max_size;
  std::size_t filled = 0;
  // Nothing is kept of a file that failed, not even the memory.
  const auto refuse = [&contents](FileError error) {
    std::string().swap(contents);
    return error;
  };
  const auto read_failure = [&] {
    system_failure(FileError::kReadFailed);
    return refuse(FileError::kReadFailed);
  };
  contents.resize(static_cast<std::size_t>(status.st_size) + 1);
  for (;;) {
    if (filled == contents.size()) {
      if (filled >= keep_limit) return refuse(FileError::kTooLarge);
      const std::uint64_t room = keep_limit - filled;
      contents.resize(filled + static_cast<std::size_t>(room < kChunk ? room : kChunk));
    }
    const ssize_t got = ReadSome(file.Get(), contents.data() + filled, contents.size() - filled);
    if (got < 0) return read_failure();
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_size) return refuse(FileError::kTooLarge);
  contents.resize(filled);
  return FileError::kNone;
}

}  // namespace control
