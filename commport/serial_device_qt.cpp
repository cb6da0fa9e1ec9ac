// The serial device where the port is no Unix descriptor: QSerialPort reads
// and writes, and the timer polls a quiet line as well.
#include <QSerialPort>

#include "commport/open_failure.h"
#include "commport/serial_device.h"

namespace commport {

namespace {

class QtSerialDevice final : public SerialDevice {
 public:
  QtSerialDevice() {
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialDevice::OnPortError);
  }

  std::optional<QString> Open(const QString& name, qint32 speed, int input_buffer_size) override {
    port_.setPortName(name);
    port_.setBaudRate(speed);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(input_buffer_size);
    if (!port_.open(QIODevice::ReadWrite)) {
      const QString failure =
          DescribeOpenFailure(name, ClassifyOpenFailure(name, port_.error()), port_.errorString());
      port_.clearError();
      return failure;
    }
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(true);
    port_.clear(QSerialPort::AllDirections);
    port_.clearError();
    return std::nullopt;
  }

  bool IsOpen() const override { return port_.isOpen(); }

  void Close() override {
    if (port_.isOpen()) port_.close();
  }

  std::optional<QByteArray> ReadWaiting(int max) override {
    if (!port_.isOpen()) return std::nullopt;
    if (port_.error() != QSerialPort::NoError) port_.clearError();
    if (port_.bytesAvailable() <= 0) return QByteArray();
    return port_.read(max);
  }

  // write and waitForBytesWritten run back to back: an event loop turn
  // between them would let QSerialPort send the bytes itself and the wait
  // then times out.
  Written Write(const char* data, int count, int timeout_ms) override {
    if (port_.write(data, count) != count) {
      port_.clear(QSerialPort::Output);
      return {};
    }
    qint64 pending = port_.bytesToWrite();
    while (pending > 0 && port_.isOpen()) {
      if (!port_.waitForBytesWritten(timeout_ms) && port_.bytesToWrite() == pending) break;
      pending = port_.bytesToWrite();
    }
    if (!port_.isOpen()) return {};
    // What the port did not take is abandoned, not sent later.
    if (pending > 0) port_.clear(QSerialPort::Output);
    port_.clearError();
    return {count - static_cast<int>(pending), false};
  }

  void PurgeInput() override {
    port_.clear(QSerialPort::Input);
    port_.clearError();
  }

  // Only QSerialPort's own buffer can be waited for here; Write has already
  // emptied it, and the system's queue is not in view.
  bool WaitForOutputSent(int timeout_ms) override {
    if (!port_.isOpen()) return false;
    return port_.bytesToWrite() == 0 || port_.waitForBytesWritten(timeout_ms);
  }

  // No descriptor to sleep on.
  bool WatchReadable() override { return false; }
  void SetWatching(bool) override {}
  // QSerialPort's own reading fills the buffer the poll reads.
  void StopOwnReading() override {}

 private:
  void OnPortError(QSerialPort::SerialPortError error) {
    switch (error) {
      case QSerialPort::ReadError:
      case QSerialPort::WriteError:
      case QSerialPort::ResourceError:
        if (port_.isOpen()) emit Lost();
        break;
      default:
        break;
    }
  }

  QSerialPort port_;
};

}  // namespace

std::unique_ptr<SerialDevice> MakeSerialDevice() {
  return std::make_unique<QtSerialDevice>();
}

}  // namespace commport
