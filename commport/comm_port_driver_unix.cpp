// The Unix half of the serial layer: the poll and the writes go to the
// port's descriptor itself, and a quiet line sleeps on it.
#include <poll.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

#include "commport/comm_port_driver.h"

void TCommPortDriver::WatchReadable() {
  readable_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(port_.handle()),
                                                QSocketNotifier::Read, this);
  readable_->setObjectName(QStringLiteral("readable"));
  readable_->setEnabled(false);
  connect(readable_.get(), &QSocketNotifier::activated, this, &TCommPortDriver::OnReadable);
}

void TCommPortDriver::StopPortOwnReading() {
  // QSerialPort would read whatever arrives as it arrives, waking the program
  // for every few bytes; the poll reads the descriptor itself.
  for (QSocketNotifier* notifier : port_.findChildren<QSocketNotifier*>()) {
    if (notifier->type() == QSocketNotifier::Read) notifier->setEnabled(false);
  }
}

std::optional<QByteArray> TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen()) return std::nullopt;
  // Bytes QSerialPort took itself come first, had it read any; reading them
  // starts its own reading again.
  if (port_.bytesAvailable() > 0) {
    const QByteArray buffered = port_.read(kMaxChunkSize);
    StopPortOwnReading();
    return buffered;
  }
  const int fd = static_cast<int>(port_.handle());
  pollfd input{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&input, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return QByteArray();
  if (ready < 0 || (input.revents & POLLNVAL) != 0) return std::nullopt;
  QByteArray chunk(kMaxChunkSize, Qt::Uninitialized);
  ssize_t got = 0;
  do {
    got = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    chunk.truncate(static_cast<qsizetype>(got));
    return chunk;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return QByteArray();
  // Readable with nothing to read, or a read error: the adapter was pulled or
  // the other end of the pseudo-terminal closed.
  return std::nullopt;
}

// Written straight to the descriptor: QSerialPort keeps what the system did
// not take and sends it later, and its clear(Output) would also withdraw bytes
// the system has already taken.
int TCommPortDriver::WriteWithTimeout(const char* data, int count) {
  const int fd = static_cast<int>(port_.handle());
  int taken = 0;
  while (taken < count) {
    const ssize_t written = ::write(fd, data + taken, static_cast<size_t>(count - taken));
    if (written > 0) {
      taken += static_cast<int>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      DeviceGone();
      break;
    }
    pollfd output{fd, POLLOUT, 0};
    const int ready = ::poll(&output, 1, kOutputTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // nothing taken for the whole output time-out
    if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      DeviceGone();
      break;
    }
  }
  return taken;
}
