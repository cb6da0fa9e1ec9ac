#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ptytest {

// Long enough for any wait on a condition; a test never waits this long
// unless something is broken.
inline constexpr int kWaitMs = 10000;

// A pseudo-terminal whose master side the test plays as the device; the
// program under test opens SlavePath() as its serial port.
class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const QString& SlavePath() const { return slave_path_; }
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
  std::string received_;
};

}  // namespace ptytest
