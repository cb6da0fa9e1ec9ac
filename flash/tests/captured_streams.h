#pragma once

#include <cstdio>
#include <string>

namespace flashtest {

// Both streams of a log, read back whole.
class Streams {
 public:
  Streams() : out_(std::tmpfile()), err_(std::tmpfile()) {}
  ~Streams() {
    std::fclose(out_);
    std::fclose(err_);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  std::FILE* Out() const { return out_; }
  std::FILE* Err() const { return err_; }
  std::string OutText() const { return Read(out_); }
  std::string ErrText() const { return Read(err_); }

 private:
  static std::string Read(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace flashtest
