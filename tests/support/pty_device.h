#pragma once

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/wait_limit.h"

namespace testsupport {

// How the program set the line up, as the device's end sees it.
struct LineSettings {
  int input_baud = 0;
  int output_baud = 0;
  int data_bits = 0;
  bool parity = false;
  bool two_stop_bits = false;
  bool hardware_flow = false;
  bool software_flow = false;
};

// A pseudo-terminal whose master side the test plays as the device; the
// program under test opens PortPath() as its serial port. On Windows, under
// wine, the pseudo-terminal is pty_host's, reached through KORVEL_PTY_HOST,
// and the port is a COM name wine gives it.
class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // The pseudo-terminal's own node.
  const QString& SlavePath() const { return slave_path_; }
  // A name for it that no other test's port has: on Linux a link to it (the
  // serial layer's lock file is named after the port, and the system hands a
  // freed pseudo-terminal's number to the next one, while whoever closed it
  // still holds the lock for a moment); on Windows its COM name.
  const QString& PortPath() const { return port_path_; }

  LineSettings Line() const;

  // Sends as the device; while the line is full, processes events so that
  // the program can read.
  void Write(std::string_view bytes);
  // Writes what the line takes at once, without waiting; returns how much.
  std::size_t Offer(std::string_view bytes);

  // Everything the program has sent so far.
  const std::string& Received();
  // Processes events until at least `size` bytes have been received.
  bool WaitForReceived(std::size_t size);

  // Bytes the device sent that the program's side has not read yet.
  int PendingForProgram() const;

  // The device goes away: both of the test's ends are closed.
  void Vanish();

 private:
  friend class PortName;

  void Drain();

#ifdef _WIN32
  std::string Ask(const std::string& request) const;
  std::uintptr_t host_;
#else
  int master_ = -1;
  int slave_ = -1;
  QTemporaryDir port_folder_;
#endif
  QString slave_path_;
  QString port_path_;
  std::string received_;
};

// A port name that a test points at one device or another, or at nothing, as
// a udev name follows whatever adapter is plugged in.
class PortName {
 public:
  PortName();
  ~PortName();
  PortName(const PortName&) = delete;
  PortName& operator=(const PortName&) = delete;

  const QString& Path() const { return path_; }
  void PointAt(const PtyDevice& device);
  // The name goes, as a udev link goes with its adapter.
  void Remove();

 private:
#ifdef _WIN32
  PtyDevice owner_;
#else
  QTemporaryDir folder_;
#endif
  QString path_;
};

}  // namespace testsupport
