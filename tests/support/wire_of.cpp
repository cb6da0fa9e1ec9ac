// Prints the bytes a tool sends for an image file, from the test side's
// wire form, for the shell tests that compare them with what a device got.
// Usage: wire_of [--line-paced] FILE

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/support/wire_oracle.h"

namespace {

// Larger than any image a test or the bench makes.
constexpr off_t kMostBytes = off_t{256} << 20;

// The whole of a regular file of at most kMostBytes, or false with errno set.
bool ReadRegularFile(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int error = 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_size > kMostBytes) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  }
  char buffer[1 << 16];
  while (error == 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    if (text.size() + static_cast<std::size_t>(got) > static_cast<std::size_t>(kMostBytes)) {
      error = EFBIG;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  errno = error;
  return error == 0;
}

bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::ImageWalk walk = testsupport::ImageWalk::kEveryLine;
  int next = 1;
  if (next < argc && std::string_view(argv[next]) == "--line-paced") {
    walk = testsupport::ImageWalk::kLinePaced;
    ++next;
  }
  if (next + 1 != argc) {
    std::fprintf(stderr, "usage: wire_of [--line-paced] FILE\n");
    return 2;
  }
  std::string text;
  if (!ReadRegularFile(argv[next], text)) {
    std::fprintf(stderr, "wire_of: %s: %s\n", argv[next], std::strerror(errno));
    return 1;
  }
  if (!WriteAll(testsupport::ImageWireForm(text, walk))) {
    std::fprintf(stderr, "wire_of: writing the wire form: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
