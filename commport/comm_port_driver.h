#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "control/port_ops.h"

// The serial component: opens and configures one port, polls it from a timer
// on the thread that owns it and hands each chunk found waiting to
// ReceiveData; sends synchronously. On Unix only the poll reads the port, so
// an idle or a busy line wakes the program no more often than the poll does.
class TCommPortDriver : public QObject, public control::PortOps {
  Q_OBJECT

 public:
  static constexpr int kPollingDelayMs = 50;
  static constexpr int kMaxChunkSize = 2048;
  // What the port holds unread before the device has to wait.
  static constexpr int kInputBufferSize = 2048;
  static constexpr int kOutputTimeoutMs = 500;
  static constexpr qint32 kDefaultSpeed = 57600;

  explicit TCommPortDriver(QObject* parent = nullptr);
  ~TCommPortDriver() override;

  // Take effect at the next OpenPort.
  void SetComPort(const QString& device) { device_ = device; }
  void SetComPortSpeed(qint32 baud) { speed_ = baud; }

  // Exclusive: fails while another program (or another driver) has the port.
  bool OpenPort();
  void ClosePort();

  bool PortIsOpen() const override { return port_.isOpen(); }
  int SendBytes(const char* data, int count) override;
  void PurgeQueues() override;
  void HoldReceiving(bool held) override { receiving_held_ = held; }

 signals:
  // One poll's worth of received bytes, never empty. The receiver may open a
  // modal box; later polls keep delivering from inside its loop.
  void ReceiveData(const QByteArray& chunk);

 private:
  void Poll();
  // Up to kMaxChunkSize bytes the port holds; empty when nothing waits. Closes
  // the port once it finds the device gone.
  QByteArray ReadWaiting();
  void StopPortOwnReading();
  void Queue(const QByteArray& chunk);
  void Deliver(const QByteArray& chunk, quint64 generation);
  void OnPortError(QSerialPort::SerialPortError error);
  void DeviceGone();
  int WriteWithTimeout(const char* data, int count);

  QString device_;
  qint32 speed_ = kDefaultSpeed;
  QSerialPort port_;
  QTimer poll_;
  // Bumped by a purge or a close; a chunk polled before that is not delivered.
  quint64 generation_ = 0;
  // While held the poll reads nothing; the bytes wait in the system's queue.
  bool receiving_held_ = false;
};
