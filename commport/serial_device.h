#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "commport/open_failure.h"

namespace commport {

// What the serial component needs of the platform's port: everything the
// system's calls, descriptors and toolkit differ in, so that TCommPortDriver
// is written once. Each platform has one complete file behind it, on the
// system's own calls (serial_device_unix.cpp, serial_device_windows.cpp); the
// poll is the only reader. All calls come from the driver's thread and none
// blocks longer than a write's time-out. A device that is gone shows as a
// read or write that fails. TCommPortDriver takes its
// device as a child, so the device's own objects are the driver's too.
class SerialDevice : public QObject {
  Q_OBJECT

 public:
  struct Written {
    int taken = 0;
    // A write error: the device is gone.
    bool lost = false;
  };

  using QObject::QObject;

  // Opens `name` exclusively: `speed` baud, 8 data bits, no parity, one stop
  // bit, no flow control, DTR and RTS on where the port has them, at most
  // `input_buffer_size` bytes taken in ahead of the reader, and whatever
  // waited before emptied. On failure why; nothing when the port is open.
  virtual std::optional<OpenFailure> Open(const QString& name, qint32 speed,
                                          int input_buffer_size) = 0;
  virtual bool IsOpen() const = 0;
  // Closes what Open opened, the readable watch first; nothing when closed.
  virtual void Close() = 0;

  // Up to `max` of the bytes waiting, without blocking: empty when none wait,
  // nothing at all when the device is gone. Line errors are forgotten.
  virtual std::optional<QByteArray> ReadWaiting(int max) = 0;
  // Writes `count` bytes, waiting for the system to take more for at most
  // `timeout_ms` at a time. What was not taken by then is never sent later.
  virtual Written Write(const char* data, int count, int timeout_ms) = 0;
  // Writes `count` bytes one at a time, each as Write(byte, 1, timeout_ms)
  // would, up to the first not taken or the device's loss.
  virtual Written WriteEach(const char* data, int count, int timeout_ms) {
    Written result;
    while (result.taken < count) {
      const Written one = Write(data + result.taken, 1, timeout_ms);
      result.taken += one.taken;
      if (one.lost) result.lost = true;
      if (one.taken != 1) break;
    }
    return result;
  }
  // Empties what waits to be read; bytes already written are left alone.
  virtual void PurgeInput() = 0;
  // Waits, for at most `timeout_ms`, until what the system took has left
  // the port; false when it has not, or the wait failed.
  virtual bool WaitForOutputSent(int timeout_ms) = 0;

  // Prepares a watch for the port becoming readable, off until SetWatching;
  // false when the platform has none, and a quiet line is then polled.
  virtual bool WatchReadable() = 0;
  // While on, Readable comes once bytes (or a hang-up) wait.
  virtual void SetWatching(bool on) = 0;

 signals:
  void Readable();
};

// The platform's device.
std::unique_ptr<SerialDevice> MakeSerialDevice();

}  // namespace commport
