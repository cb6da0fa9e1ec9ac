#pragma once

#include <cstdint>

namespace control {

// Progress of a line-paced transfer (imageloader): step = total / 100 and
// pace starts at 1, so the first step comes after step - 1 sent lines and
// images of fewer than 200 lines never move the bar.
class LinePacer {
 public:
  explicit LinePacer(std::int32_t total_lines) : step_(total_lines / 100) {}

  // Called once per line read after the first; true when the bar steps.
  bool LineDone() {
    if (++pace_ != step_) return false;
    pace_ = 0;
    return true;
  }

 private:
  std::int32_t step_;
  std::int32_t pace_ = 1;
};

// Progress of a character-paced transfer (portwatch): one step every
// step + 1 ticks, step = file size / 100. A tick follows each of the two
// leading characters, and two follow each data byte and each CR.
class CharacterPacer {
 public:
  explicit CharacterPacer(std::int64_t file_size) : step_(file_size / 100) {}

  static int TicksAfterWireByte(std::size_t index) { return index < 2 ? 1 : 2; }
  static constexpr int kTicksPerLineEnd = 2;

  // True when the bar steps.
  bool Tick() {
    if (++counter_ != step_ + 1) return false;
    counter_ = 0;
    return true;
  }

 private:
  std::int64_t step_;
  std::int64_t counter_ = 0;
};

}  // namespace control
