/*
 * Opens and owns the descriptors of a raw serial line, either a new pseudo-terminal or an existing
 * tty. Both factories first get a descriptor, then wrap it in a SerialLine, then set it up; once
 * the object exists its destructor does the closing, so a failed setup step only has to return. A
 * descriptor of -1 means closed, which lets moves, ReleaseSlave and Close follow one another
 * without closing twice.
 */
#include "tools/loadersim/serial_line.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace loadersim {
namespace {

std::string OsError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

void MakeRaw57600(termios& settings) {
  cfmakeraw(&settings);
  // cfmakeraw leaves the second stop bit and hardware flow control as it found them, so both are
  // cleared here.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, B57600);
  cfsetospeed(&settings, B57600);
}

bool Configure(int fd, std::string& error, const std::string& what) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    error = OsError("tcgetattr " + what);
    return false;
  }
  MakeRaw57600(settings);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = OsError("tcsetattr " + what);
    return false;
  }
  return true;
}

bool SetNonblocking(int fd, std::string& error) {
  // Keeps the flags already set and adds one.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = OsError("fcntl");
    return false;
  }
  return true;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::optional<SerialLine> SerialLine::OpenPty(std::string& error) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    error = OsError("openpty");
    return std::nullopt;
  }
  char name[256] = {};
  if (ttyname_r(slave, name, sizeof name) != 0) {
    // The message is built before the closes, which could change errno. No SerialLine owns the two
    // descriptors yet, so they are closed by hand.
    error = OsError("ttyname_r");
    ::close(master);
    ::close(slave);
    return std::nullopt;
  }
  // The slave's settings are what the tool's bytes pass through: without raw
  // mode an LF it sends would grow a CR and what we print would echo back.
  SerialLine line(master, slave, name, true);
  if (!Configure(slave, error, "pty slave") || !Configure(master, error, "pty master") ||
      !SetNonblocking(master, error)) {
    return std::nullopt;
  }
  return line;
}

std::optional<SerialLine> SerialLine::OpenDevice(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OsError("open " + path);
    return std::nullopt;
  }
  SerialLine line(fd, -1, path, false);
  if (!Configure(fd, error, path)) return std::nullopt;
  // Drops bytes queued before the raw settings took hold.
  tcflush(fd, TCIOFLUSH);
  return line;
}

SerialLine::SerialLine(int fd, int holder_fd, std::string path, bool is_pty)
    : fd_(fd), holder_fd_(holder_fd), path_(std::move(path)), is_pty_(is_pty) {
  // openpty does not set close-on-exec, so it is set here for both ends.
  if (fd_ >= 0) fcntl(fd_, F_SETFD, FD_CLOEXEC);
  if (holder_fd_ >= 0) fcntl(holder_fd_, F_SETFD, FD_CLOEXEC);
}

SerialLine::SerialLine(SerialLine&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      holder_fd_(std::exchange(other.holder_fd_, -1)),
      path_(std::move(other.path_)),
      is_pty_(other.is_pty_) {}

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    holder_fd_ = std::exchange(other.holder_fd_, -1);
    path_ = std::move(other.path_);
    is_pty_ = other.is_pty_;
  }
  return *this;
}

SerialLine::~SerialLine() {
  Close();
}

void SerialLine::ReleaseSlave() {
  CloseFd(holder_fd_);
}

// Opens the slave again by its path after ReleaseSlave. It fails for a device or a closed line and
// changes nothing when the slave is already held.
bool SerialLine::HoldSlave() {
  if (!is_pty_ || fd_ < 0) return false;
  if (holder_fd_ >= 0) return true;
  holder_fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return holder_fd_ >= 0;
}

void SerialLine::Close() {
  CloseFd(holder_fd_);
  CloseFd(fd_);
}

}  // namespace loadersim
