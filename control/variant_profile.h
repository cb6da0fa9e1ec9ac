#pragma once

#include <string_view>

namespace control {

// How lines are delivered while the dialogue is armed.
enum class ArmedConsole {
  ShownThenAnswered,  // every line reaches the console, then the dialogue
  AnsweredOnly,       // lines go to the dialogue only
};

enum class TransferPacing {
  ByLines,       // first line skipped, ends after the first S7/S8/S9 record
  ByCharacters,  // every line sent, ends at end of file
};

// The fixed differences between the two programs.
struct VariantProfile {
  char EraseCommand;
  ArmedConsole LinesWhileArmed;
  // The image file; when the operator may choose another, this is the default.
  std::string_view ImageFile;
  bool ImageFileChosenByOperator;
  TransferPacing Pacing;
  // Empty when the program has no capture log.
  std::string_view CaptureFile;
  std::string_view Caption;
};

}  // namespace control
