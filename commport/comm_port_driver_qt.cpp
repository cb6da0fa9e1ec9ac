// The serial layer's half where the port is no Unix descriptor (Windows):
// QSerialPort reads and writes, and the timer polls a quiet line as well.
#include "commport/comm_port_driver.h"

// No descriptor to sleep on.
void TCommPortDriver::WatchReadable() {}

// QSerialPort's own reading fills the buffer the poll reads.
void TCommPortDriver::StopPortOwnReading() {}

std::optional<QByteArray> TCommPortDriver::ReadWaiting() {
  if (!port_.isOpen()) return std::nullopt;
  if (port_.bytesAvailable() <= 0) return QByteArray();
  return port_.read(kMaxChunkSize);
}

// write and waitForBytesWritten run back to back: an event loop turn between
// them would let QSerialPort send the bytes itself and the wait then times out.
int TCommPortDriver::WriteWithTimeout(const char* data, int count) {
  if (port_.write(data, count) != count) {
    port_.clear(QSerialPort::Output);
    return 0;
  }
  qint64 pending = port_.bytesToWrite();
  while (pending > 0 && port_.isOpen()) {
    if (!port_.waitForBytesWritten(kOutputTimeoutMs) && port_.bytesToWrite() == pending) break;
    pending = port_.bytesToWrite();
  }
  if (!port_.isOpen()) return 0;
  // What the port did not take is abandoned, not sent later.
  if (pending > 0) port_.clear(QSerialPort::Output);
  port_.clearError();
  return count - static_cast<int>(pending);
}
