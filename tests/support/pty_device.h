#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>
#include <string_view>

namespace testsupport {

// Long enough for any wait on a condition; a test never waits this long
// unless something is broken.
inline constexpr int kWaitMs = 10000;

// A pseudo-terminal whose master side the test plays as the device; the
// program under test opens PortPath() as its serial port.
class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // The pseudo-terminal's own node.
  const QString& SlavePath() const { return slave_path_; }
  // A link to it that no other test's port has: the serial layer's lock file
  // is named after the port, and the system hands a freed pseudo-terminal's
  // number to the next one, while whoever closed it still holds the lock for
  // a moment.
  const QString& PortPath() const { return port_path_; }
  int SlaveFd() const { return slave_; }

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
  void Drain();

  int master_ = -1;
  int slave_ = -1;
  QString slave_path_;
  QTemporaryDir port_folder_;
  QString port_path_;
  std::string received_;
};

}  // namespace testsupport
