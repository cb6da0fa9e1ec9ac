#pragma once

#include <cstdint>

namespace control {

// Counts are 64-bit: an image's lines and characters are bounded by its size,
// and no count here may overflow whatever the image.

// Progress of a line-paced transfer (imageloader): step = total / 100 and
// pace starts at 1, so the first step comes after step - 1 sent lines and
// images of fewer than 200 lines never move the bar.
class LinePacer {
 public:
  explicit LinePacer(std::uint64_t total_lines) : step_(total_lines / 100) {}

  // Called once per line read after the first; true when the bar steps.
  bool LineDone() {
    if (++pace_ != step_) return false;
    pace_ = 0;
    return true;
  }

 private:
  std::uint64_t step_;
  std::uint64_t pace_ = 1;
};

// Progress of a character-paced transfer (portwatch): one step every
// step + 1 ticks, step = file size / 100. A tick follows each of the two
// leading characters, and two follow each data byte and each CR.
class CharacterPacer {
 public:
  explicit CharacterPacer(std::uint64_t file_size) : step_(file_size / 100) {}

  static constexpr int kTicksPerTypeCharacter = 1;
  static constexpr int kTicksPerPair = 2;
  static constexpr int kTicksPerLineEnd = 2;

  // True when the bar steps.
  bool Tick() {
    if (++counter_ != step_ + 1) return false;
    counter_ = 0;
    return true;
  }

 private:
  std::uint64_t step_;
  std::uint64_t counter_ = 0;
};

}  // namespace control
