#pragma once

#include <optional>
#include <string>

namespace loadersim {

// The loader's end of the serial line: the master of a pseudo-terminal we
// make, or a tty we are given. Raw, 57600 8N1, no flow control, non-blocking.
class SerialLine {
 public:
  static std::optional<SerialLine> open_pty(std::string& error);
  static std::optional<SerialLine> open_device(const std::string& path, std::string& error);

  SerialLine(SerialLine&& other) noexcept;
  SerialLine& operator=(SerialLine&& other) noexcept;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }  // what the tool opens
  bool is_pty() const { return is_pty_; }
  bool is_open() const { return fd_ >= 0; }

  // A pty whose slave nobody holds reports a hangup at once, so until the
  // tool shows up we hold the slave ourselves. Once the tool has spoken we
  // let go, so that its closing the port reaches us as a hangup.
  bool holding_slave() const { return holder_fd_ >= 0; }
  void release_slave();
  bool hold_slave();

  // Both ends: for a pty this hangs up the tool's side.
  void close();

 private:
  SerialLine(int fd, int holder_fd, std::string path, bool is_pty);

  int fd_ = -1;
  int holder_fd_ = -1;
  std::string path_;
  bool is_pty_ = false;
};

}  // namespace loadersim
