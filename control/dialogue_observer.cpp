/*
 * Maps image faults to refusals, and refusals and transfer failures to fixed message texts,
 * through stateless switches.
 */
#include "control/dialogue_observer.h"

namespace control {

ImageRefusal RefusalOf(const ImageFault& fault) {
  switch (fault.kind) {
    case ImageFault::Kind::kNoRecord:
      return {.kind = ImageRefusal::Kind::kNoRecord};
    case ImageFault::Kind::kNoEndRecord:
      return {.kind = ImageRefusal::Kind::kNoEndRecord};
    case ImageFault::Kind::kBadLine:
      // Leaves the switch for the return below, the one result that carries a line number.
      break;
  }
  return {.kind = ImageRefusal::Kind::kBadLine, .line = fault.line};
}

std::string RefusalText(const ImageRefusal& refusal) {
  switch (refusal.kind) {
    case ImageRefusal::Kind::kOpenFailed:
      return "FILE open Error";
    case ImageRefusal::Kind::kNoRecord:
      return "FILE format Error(no record)";
    case ImageRefusal::Kind::kNoEndRecord:
      return "FILE format Error(no end record)";
    case ImageRefusal::Kind::kBadLine:
      return "FILE format Error(line " + std::to_string(refusal.line) + ")";
  }
  // Reached only by a kind outside the enumerators, which gives an empty text.
  return {};
}

std::string FailureText(const TransferFailure& failure) {
  // Tested before the part: a kNotSent failure may leave that at its default, kTypeCharacter,
  // which would read as "first Loop".
  if (failure.kind == TransferFailure::Kind::kNotSent) return "Transfer Error(not sent)";
  switch (failure.part) {
    case WirePart::kTypeCharacter:
      return "Transfer Error(first Loop)";
    case WirePart::kDataByte:
      return "Transfer Error(second Loop)";
    case WirePart::kLineEnd:
      return "Transfer Error(CR)";
  }
  return {};
}

}  // namespace control
