/*
 * Plays the device end of a serial line on a Linux pseudo-terminal: the test keeps both ends open,
 * and the program opens the slave through a link in a temporary folder. Bytes sent go into the
 * master, and the program's output is drained from it into one growing buffer whenever the test
 * asks. Test and program share a thread, so the master is non-blocking and waits run the event
 * loop.
 */
#include "tests/support/pty_device.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QTest>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

PtyDevice::PtyDevice() {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Raw mode comes before any traffic, since a fresh terminal echoes input and translates line
  // ends, which would alter binary data.
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slave_path_ = QString::fromLocal8Bit(name);
  port_path_ = port_folder_.filePath(QStringLiteral("port"));
  if (!port_folder_.isValid() || !QFile::link(slave_path_, port_path_)) {
    throw std::runtime_error("cannot link the pseudo-terminal into a folder of its own");
  }
}

PtyDevice::~PtyDevice() {
  Vanish();
}

void PtyDevice::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The line is full: the program, on this same thread, must read first.
      QTest::qWait(1);
    } else if (n < 0 && errno != EINTR) {
      throw std::runtime_error("write to the pseudo-terminal failed");
    }
  }
}

// Any failed write ends the attempt, so a full line and a vanished device both return the count so
// far, where Write waits or throws.
std::size_t PtyDevice::Offer(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void PtyDevice::Drain() {
  if (master_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

const std::string& PtyDevice::Received() {
  Drain();
  return received_;
}

// The size counts from construction, as the buffer is not cleared: with 5 bytes already in,
// waiting for 3 more takes 8.
bool PtyDevice::WaitForReceived(std::size_t size) {
  return QTest::qWaitFor([&] { return Received().size() >= size; }, kWaitMs);
}

int PtyDevice::PendingForProgram() const {
  int queued = 0;
  ::ioctl(slave_, FIONREAD, &queued);
  return queued;
}

LineSettings PtyDevice::Line() const {
  termios line{};
  if (::tcgetattr(slave_, &line) != 0) throw std::runtime_error("tcgetattr failed");
  const auto baud = [](speed_t speed) {
    switch (speed) {
      case B9600:
        return 9600;
      case B19200:
        return 19200;
      case B38400:
        return 38400;
      case B57600:
        return 57600;
      case B115200:
        return 115200;
      default:
        return -1;
    }
  };
  const tcflag_t size = line.c_cflag & CSIZE;
  LineSettings settings;
  settings.input_baud = baud(::cfgetispeed(&line));
  settings.output_baud = baud(::cfgetospeed(&line));
  // CSIZE is a multi-bit field, so it is compared whole; what is left after CS8, CS7 and CS6 is
  // CS5.
  settings.data_bits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
  settings.parity = (line.c_cflag & PARENB) != 0;
  settings.two_stop_bits = (line.c_cflag & CSTOPB) != 0;
  settings.hardware_flow = (line.c_cflag & CRTSCTS) != 0;
  settings.software_flow = (line.c_iflag & (IXON | IXOFF | IXANY)) != 0;
  return settings;
}

void PtyDevice::Vanish() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  // Resetting to -1 lets the destructor call this again without closing a reused descriptor
  // number.
  master_ = slave_ = -1;
}

PortName::PortName() {
  if (!folder_.isValid()) throw std::runtime_error("cannot make a folder for a port name");
  path_ = folder_.filePath(QStringLiteral("com1"));
}

PortName::~PortName() = default;

void PortName::PointAt(const PtyDevice& device) {
  // Linking fails if the name already exists, so the old link goes first.
  Remove();
  if (!QFile::link(device.SlavePath(), path_)) throw std::runtime_error("cannot link a port name");
}

void PortName::Remove() {
  QFile::remove(path_);
}

}  // namespace testsupport
