#pragma once

namespace control {

// What the device logic needs of the serial port.
class PortOps {
 public:
  virtual ~PortOps() = default;

  // Sends `count` bytes and returns how many the port took: 0 when the port is
  // not open, fewer than asked when it took nothing for the 500 ms output
  // time-out.
  virtual int SendBytes(const char* data, int count) = 0;

  // Discards what is queued in both directions. A byte that SendBytes reported
  // as sent is never withdrawn: the port drains its output before it discards
  // anything, because the dialogue sends a command byte and purges at once.
  virtual void PurgeQueues() = 0;

  virtual bool PortIsOpen() const = 0;

  // Held (true): stop reading the port until released (false). The bytes then
  // wait in the system's queue and on the line, as behind any busy program;
  // nothing taken from the port is dropped.
  virtual void HoldReceiving(bool held) = 0;
};

}  // namespace control
