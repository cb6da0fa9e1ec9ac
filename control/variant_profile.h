#pragma once

#include <string_view>

namespace control {

// Which of the two programs a profile is; it decides the window's controls.
enum class Program {
  kImageLoader,  // "File Open" chooses the image
  kPortWatch,    // a fixed image file; "Open File" and "Close File" of the capture log
};

// How lines are delivered while the dialogue is armed.
enum class ArmedConsole {
  kShownThenAnswered,  // every line reaches the console, then the dialogue
  kAnsweredOnly,       // lines go to the dialogue only
};

enum class TransferPacing {
  kByLines,       // first line skipped, ends after the first S7/S8/S9 record
  kByCharacters,  // every line sent, ends at end of file
};

// The fixed differences between the two programs.
struct VariantProfile {
  control::Program Program;
  char EraseCommand;
  ArmedConsole LinesWhileArmed;
  // The image file; in imageloader the default of "File Open".
  std::string_view ImageFile;
  TransferPacing Pacing;
  // Empty when the program has no capture log.
  std::string_view CaptureFile;
  std::string_view Caption;
};

}  // namespace control
