#pragma once

// Plays the bench tool against loadersim over the pty, as the real tools
// behave on the wire: lines end at CR (LF and NUL dropped), prompt words are
// matched in order, single command bytes answer, the image goes out one byte
// per write with a 500 ms write time-out, and input is purged after answers.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace loadersimtest {

struct PeerConfig {
  char erase_byte = 'X';
  // true: like imageloader, skip the first line and stop after S7/S8/S9;
  // false: like portwatch, send every line.
  bool line_paced = true;
  std::vector<std::string> image_lines;
};

struct PeerLog {
  std::vector<std::string> lines;   // device lines, as assembled
  std::string raw;                  // every byte received
  std::vector<std::string> chunks;  // the same, as the reads returned it
  std::string answers;              // command bytes sent
  int transfers_completed = 0;
  int transfers_failed = 0;
  bool can_not_erase = false;
  bool hung_up = false;
};

class ToolPeer {
 public:
  ToolPeer(int fd, PeerConfig config);

  // Reads what the line has (call when poll says so); false once it hung up.
  bool Service();
  const PeerLog& Log() const { return log_; }

 private:
  void Take(std::span<const std::uint8_t> bytes);
  void HandleLine(const std::string& line);
  void SendByte(char byte);
  void Purge();
  void SendImage();
  bool WriteOne(std::uint8_t byte);

  int fd_;
  PeerConfig config_;
  PeerLog log_;
  std::string partial_;
  bool armed_ = true;
  int okay_count_ = 0;
  int erase_count_ = 0;
};

}  // namespace loadersimtest
