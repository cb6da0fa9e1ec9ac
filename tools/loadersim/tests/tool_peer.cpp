#include "tools/loadersim/tests/tool_peer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "tools/loadersim/tests/srecord_builders.h"

namespace loadersimtest {
namespace {

bool Has(const std::string& line, const char* word) {
  return line.find(word) != std::string::npos;
}

}  // namespace

ToolPeer::ToolPeer(int fd, PeerConfig config) : fd_(fd), config_(std::move(config)) {}

bool ToolPeer::Service() {
  std::uint8_t chunk[2048];
  const ssize_t got = ::read(fd_, chunk, sizeof chunk);
  if (got > 0) {
    Take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  log_.hung_up = true;
  return false;
}

void ToolPeer::Take(std::span<const std::uint8_t> bytes) {
  log_.chunks.emplace_back(bytes.begin(), bytes.end());
  for (const std::uint8_t byte : bytes) {
    log_.raw += static_cast<char>(byte);
    if (byte == '\r') {
      // The line is moved out before it is handled, because HandleLine can reach Take again
      // through SendImage, and that inner call must start from an empty partial_.
      const std::string line = std::move(partial_);
      partial_.clear();
      log_.lines.push_back(line);
      if (armed_) HandleLine(line);
    } else if (byte != '\n' && byte != 0) {
      partial_ += static_cast<char>(byte);
    }
  }
}

// The input is purged at each prompt, as the tools purge after their
// answers, but before the answer goes out: the device says nothing more until
// it has the answer, so the purge never races its reply, however late this
// thread runs.
void ToolPeer::HandleLine(const std::string& line) {
  if (Has(line, "vmfltot")) {
    Purge();
    SendByte(' ');
  }
  if (Has(line, "started")) {
    if (erase_count_ + 1 < 4) Purge();
    SendByte(config_.erase_byte);
    if (++erase_count_ == 4) {
      log_.can_not_erase = true;
      return;
    }
  }
  if (Has(line, "OKAY")) {
    Purge();
    if (++okay_count_ == 1) SendByte('L');
  }
  if (Has(line, "error")) {
    Purge();
    if (Has(line, "address")) SendByte(config_.erase_byte);
  }
  if (Has(line, "Now")) {
    Purge();
    SendImage();
  }
  if (Has(line, "Flash")) {
    Purge();
    if (Has(line, "rom")) SendImage();
  }
}

void ToolPeer::SendByte(char byte) {
  if (WriteOne(static_cast<std::uint8_t>(byte))) log_.answers += byte;
}

void ToolPeer::Purge() {
  // Drops input received but not yet read; bytes already in the chunk Take is walking through are
  // still handled.
  tcflush(fd_, TCIFLUSH);
}

void ToolPeer::SendImage() {
  const auto& lines = config_.image_lines;
  for (std::size_t i = config_.line_paced ? 1 : 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // A blank line of the file sends nothing.
    if (line.empty()) continue;
    for (const std::uint8_t byte : WireForm(line)) {
      if (!WriteOne(byte)) {
        // Stays armed, like the tools, and answers the next boot whole.
        ++log_.transfers_failed;
        okay_count_ = 0;
        return;
      }
    }
    if (config_.line_paced && line.size() > 1 && line[1] >= '7' && line[1] <= '9') break;
  }
  ++log_.transfers_completed;
  // The completion box: the device's next line is still handled armed, as
  // the tools' next poll delivers it, and the rest is purged when the box
  // closes. The line is waited for, not given a time a busy machine may not
  // keep.
  const std::size_t lines_before = log_.lines.size();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log_.lines.size() == lines_before && std::chrono::steady_clock::now() < give_up) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    std::uint8_t chunk[2048];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      Take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
    } else if (!(got < 0 && (errno == EAGAIN || errno == EINTR))) {
      break;  // the device hung up
    }
  }
  Purge();
  armed_ = false;
  okay_count_ = 0;
}

bool ToolPeer::WriteOne(std::uint8_t byte) {
  for (;;) {
    const ssize_t wrote = ::write(fd_, &byte, 1);
    if (wrote == 1) return true;
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) return false;
    // The output is full, so wait for room and try the same byte again. The limit holds for each
    // wait, not for the whole image.
    pollfd entry{fd_, POLLOUT, 0};
    if (::poll(&entry, 1, 500) <= 0) return false;  // the tools' output time-out
  }
}

}  // namespace loadersimtest
