#pragma once

#include <optional>
#include <string>

namespace loadersim {

// The loader's end of the serial line: the master of a pseudo-terminal we
// make, or a tty we are given. Raw, 57600 8N1, no flow control, non-blocking.
class SerialLine {
 public:
  static std::optional<SerialLine> OpenPty(std::string& error);
  static std::optional<SerialLine> OpenDevice(const std::string& path, std::string& error);

  SerialLine(SerialLine&& other) noexcept;
  SerialLine& operator=(SerialLine&& other) noexcept;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }  // what the tool opens
  bool IsPty() const { return is_pty_; }
  bool IsOpen() const { return fd_ >= 0; }

  // A pty whose slave nobody holds reports a hangup at once, so until the
  // tool shows up we hold the slave ourselves. Once the tool has spoken we
  // let go, so that its closing the port reaches us as a hangup.
  bool HoldingSlave() const { return holder_fd_ >= 0; }
  void ReleaseSlave();
  bool HoldSlave();

  // Both ends: for a pty this hangs up the tool's side.
  void Close();

 private:
  SerialLine(int fd, int holder_fd, std::string path, bool is_pty);

  int fd_ = -1;
  int holder_fd_ = -1;
  std::string path_;
  bool is_pty_ = false;
};

}  // namespace loadersim
