/*
 * Answers a device's prompts over a descriptor and logs the exchange. Service reads a chunk, Take
 * cuts it into lines at CR, and HandleLine answers the words it finds, sending the image when
 * asked. A completed image disarms the peer: later lines are still logged but no longer answered.
 */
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

void ToolPeer::HandleLine(const std::string& line) {
  if (Has(line, "vmfltot")) {
    SendByte(' ');
    Purge();
  }
  if (Has(line, "started")) {
    SendByte(config_.erase_byte);
    // The fourth erase prompt is still answered, but then the return skips both the purge and the
    // words tested below.
    if (++erase_count_ == 4) {
      log_.can_not_erase = true;
      return;
    }
    Purge();
  }
  if (Has(line, "OKAY")) {
    // Only the first OKAY of a transfer attempt gets an 'L'; SendImage zeroes the count when it
    // completes or fails, so the next attempt is answered again.
    if (++okay_count_ == 1) SendByte('L');
    Purge();
  }
  if (Has(line, "error")) {
    if (Has(line, "address")) SendByte(config_.erase_byte);
    Purge();
  }
  if (Has(line, "Now")) {
    SendImage();
    Purge();
  }
  if (Has(line, "Flash")) {
    if (Has(line, "rom")) SendImage();
    Purge();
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
  // The completion box: what the next poll delivers is still handled armed,
  // the rest is purged when the box closes.
  std::uint8_t chunk[2048];
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, 50) > 0) {
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0) Take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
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
