#pragma once

#include <cstdint>
#include <string>

#include "control/file_access.h"
#include "control/image_file.h"
#include "control/wire_form.h"

namespace control {

// Why the loader's request for an image was turned down before its first
// byte went out.
struct ImageRefusal {
  enum class Kind {
    kOpenFailed,   // the file could not be read: `error` says how
    kNoRecord,     // no record that would go out
    kNoEndRecord,  // imageloader: the loader would wait for an end that never comes
    kBadLine,      // `line` is no whole record
  };
  Kind kind;
  std::uint64_t line = 0;  // kBadLine: its 1-based number
  FileError error = FileError::kNone;
};

// The refusal of an image that CheckImage found `fault` in.
ImageRefusal RefusalOf(const ImageFault& fault);

// Where a transfer stopped.
struct TransferFailure {
  enum class Kind {
    kNotTaken,  // the port did not take a byte
    kNotSent,   // every byte was taken, but the last ones never left the port
  };
  Kind kind = Kind::kNotTaken;
  WirePart part = WirePart::kTypeCharacter;  // kNotTaken: of the byte not taken
  std::uint64_t line =
      0;  // 1-based number of the image line it stopped in (kNotSent: the last sent)
  std::uint64_t bytes_sent = 0;  // of this transfer, taken before it stopped
};

// What the dialogue and the transfer did, as it happens, for a front end that
// decides by it (korvel-flash) rather than by what the operator is shown.
// Each call comes after the window has been told (its box closed), from
// inside the receive event that caused it.
class DialogueObserver {
 public:
  virtual ~DialogueObserver() = default;

  // The loader asked for the image; the transfer starts at once.
  virtual void ImageRequested() = 0;
  // The image went out whole; the dialogue is disarmed.
  virtual void TransferComplete() = 0;
  virtual void TransferFailed(const TransferFailure& failure) = 0;
  virtual void ImageRefused(const ImageRefusal& refusal) = 0;
  // The fourth "started": the loader could not erase.
  virtual void EraseRefused() = 0;
  // The loader reported its flash programmed, armed or not.
  virtual void ProgrammingComplete() = 0;
  virtual void PortLost() = 0;
};

// For the windowed programs, whose operator reads the boxes.
class IgnoreDialogueOutcomes final : public DialogueObserver {
 public:
  void ImageRequested() override {}
  void TransferComplete() override {}
  void TransferFailed(const TransferFailure& /*failure*/) override {}
  void ImageRefused(const ImageRefusal& /*refusal*/) override {}
  void EraseRefused() override {}
  void ProgrammingComplete() override {}
  void PortLost() override {}
};

// The operator's words for a refusal and a failure, written here alone: the
// boxes show them and korvel-flash reports them.
std::string RefusalText(const ImageRefusal& refusal);
std::string FailureText(const TransferFailure& failure);

}  // namespace control
