#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "commport/serial_device.h"

namespace commport {

// The calls the Unix device makes on the port's descriptor once it has
// opened, checked, locked and set it up, each doing what the system call it
// is named after does. Tests stand in for a UART behind them: a pseudo-terminal has no
// transmit queue that a flush could cut short and no line that could stall.
class DescriptorCalls {
 public:
  virtual ~DescriptorCalls() = default;

  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  // poll() on the port's descriptor alone.
  virtual int Poll(pollfd& port, int timeout_ms);
  // tcflush(): TCIFLUSH, TCOFLUSH or TCIOFLUSH.
  virtual int Flush(int fd, int queues);
  // Asserts the modem lines given (TIOCM_DTR, TIOCM_RTS).
  virtual int RaiseModemLines(int fd, int lines);
  // The bytes the system still holds for sending (TIOCOUTQ).
  virtual int QueuedForSending(int fd, int& queued);
  // tcdrain(): until the last byte has left.
  virtual int Drain(int fd);
};

// The Unix device, its descriptor calls made through `calls`.
std::unique_ptr<SerialDevice> MakeUnixSerialDevice(std::unique_ptr<DescriptorCalls> calls);

}  // namespace commport
