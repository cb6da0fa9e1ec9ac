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

  // Sends `count` bytes one by one, each as SendBytes(&byte, 1) would, and
  // stops at the first the port does not take; returns how many it took.
  // The transfer's bytes go out singly: a port may take a run of them in one
  // call, with the same sends in the same order, and spare a call per byte.
  virtual int SendEachByte(const char* data, int count) {
    int taken = 0;
    while (taken < count && SendBytes(data + taken, 1) == 1) ++taken;
    return taken;
  }

  // Discards what was received and not yet delivered. The output is left
  // alone: SendBytes returns only once the system has taken the bytes, and
  // what it has taken is never withdrawn, so the command byte the dialogue
  // sends just before it purges still goes out.
  virtual void PurgeQueues() = 0;

  virtual bool PortIsOpen() const = 0;

  // Waits, for a bounded time, until what the port has taken has left it
  // (the system's transmit queue and the UART's): taken is not yet sent, and
  // a transfer is complete only once its last byte has gone. False when the
  // bytes did not leave in time, the port failed, or it is not open.
  virtual bool WaitForOutputSent() = 0;

  // Held (true): stop reading the port until released (false). The bytes then
  // wait in the system's queue and on the line, as behind any busy program;
  // nothing taken from the port is dropped.
  virtual void HoldReceiving(bool held) = 0;
};

}  // namespace control
