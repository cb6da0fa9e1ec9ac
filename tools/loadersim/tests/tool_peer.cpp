#include "tools/loadersim/tests/tool_peer.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "tools/loadersim/tests/srecord_builders.h"

namespace loadersim::testing {
namespace {

bool has(const std::string& line, const char* word) {
  return line.find(word) != std::string::npos;
}

}  // namespace

ToolPeer::ToolPeer(int fd, PeerConfig config) : fd_(fd), config_(std::move(config)) {}

bool ToolPeer::service() {
  std::uint8_t chunk[2048];
  const ssize_t got = ::read(fd_, chunk, sizeof chunk);
  if (got > 0) {
    take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
    return true;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  log_.hung_up = true;
  return false;
}

void ToolPeer::take(std::span<const std::uint8_t> bytes) {
  log_.chunks.emplace_back(bytes.begin(), bytes.end());
  for (const std::uint8_t byte : bytes) {
    log_.raw += static_cast<char>(byte);
    if (byte == '\r') {
      const std::string line = std::move(partial_);
      partial_.clear();
      log_.lines.push_back(line);
      if (armed_) handle_line(line);
    } else if (byte != '\n' && byte != 0) {
      partial_ += static_cast<char>(byte);
    }
  }
}

void ToolPeer::handle_line(const std::string& line) {
  if (has(line, "vmfltot")) {
    send_byte(' ');
    purge();
  }
  if (has(line, "started")) {
    send_byte(config_.erase_byte);
    if (++erase_count_ == 4) {
      log_.can_not_erase = true;
      return;
    }
    purge();
  }
  if (has(line, "OKAY")) {
    if (++okay_count_ == 1) send_byte('L');
    purge();
  }
  if (has(line, "error")) {
    if (has(line, "address")) send_byte(config_.erase_byte);
    purge();
  }
  if (has(line, "Now")) {
    send_image();
    purge();
  }
  if (has(line, "Flash")) {
    if (has(line, "rom")) send_image();
    purge();
  }
}

void ToolPeer::send_byte(char byte) {
  if (write_one(static_cast<std::uint8_t>(byte))) log_.answers += byte;
}

void ToolPeer::purge() {
  tcflush(fd_, TCIFLUSH);
}

void ToolPeer::send_image() {
  const auto& lines = config_.image_lines;
  for (std::size_t i = config_.line_paced ? 1 : 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // A blank line of the file sends nothing.
    if (line.empty()) continue;
    for (const std::uint8_t byte : wire_form(line)) {
      if (!write_one(byte)) {
        ++log_.transfers_failed;  // stays armed, like the tools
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
    if (got > 0) take(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)));
  }
  purge();
  armed_ = false;
  okay_count_ = 0;
}

bool ToolPeer::write_one(std::uint8_t byte) {
  for (;;) {
    const ssize_t wrote = ::write(fd_, &byte, 1);
    if (wrote == 1) return true;
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) return false;
    pollfd entry{fd_, POLLOUT, 0};
    if (::poll(&entry, 1, 500) <= 0) return false;  // the tools' output time-out
  }
}

}  // namespace loadersim::testing
