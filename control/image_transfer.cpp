#include "control/image_transfer.h"

#include "control/wire_form.h"

namespace control {

namespace {

// Ticks of a character-paced transfer after a byte of that part.
int TicksAfter(WirePart part) {
  switch (part) {
    case WirePart::kTypeCharacter:
      return CharacterPacer::kTicksPerTypeCharacter;
    case WirePart::kDataByte:
      return CharacterPacer::kTicksPerPair;
    case WirePart::kLineEnd:
      return CharacterPacer::kTicksPerLineEnd;
  }
  return 0;
}

}  // namespace

void ImageTransfer::SendImage() {
  // The boxes come once the image's memory is given back: their modal loop
  // may start another transfer, which loads its own copy.
  const Ending ending = LoadAndSend();
  if (!ending) {
    Complete();
    return;
  }
  // The device got no whole image, so it will be reset: its next boot must
  // get "L" at its first "OKAY". Set before the box, for a reset made while
  // the box shows. The dialogue stays armed; the purge that follows the
  // prompt drops the line left unfinished.
  link_.OkayCount = 0;
  std::visit([this](const auto& why) { Fail(why); }, *ending);
}

ImageTransfer::Ending ImageTransfer::LoadAndSend() {
  sent_ = 0;
  last_line_ = 0;
  ImageFile image;
  // imageloader sends what "File Open" chose; portwatch always its own file.
  const std::string path = profile_.Program == Program::kImageLoader
                               ? link_.ImageFileName
                               : std::string(profile_.ImageFile);
  if (const FileError error = image.Load(path); error != FileError::kNone) {
    return ImageRefusal{.kind = ImageRefusal::Kind::kOpenFailed, .error = error};
  }
  // Every line that goes out is checked before the first byte does.
  if (const std::optional<ImageFault> fault = CheckImage(image, profile_.Pacing)) {
    return RefusalOf(*fault);
  }
  if (Ending ending = profile_.Pacing == TransferPacing::kByLines ? SendByLines(image)
                                                                  : SendByCharacters(image)) {
    return ending;
  }
  // Taken is not sent: a pulled adapter loses what its queue still holds.
  if (!port_.WaitForOutputSent()) {
    return TransferFailure{
        .kind = TransferFailure::Kind::kNotSent, .line = last_line_, .bytes_sent = sent_};
  }
  return std::nullopt;
}

ImageTransfer::Ending ImageTransfer::SendByLines(const ImageFile& image) {
  // The check found the end record, so the count is there.
  const std::optional<std::uint64_t> total = CountImageLines(image);
  if (!total) return ImageRefusal{.kind = ImageRefusal::Kind::kNoEndRecord};

  LinePacer pacer(*total);
  std::optional<TransferFailure> failure;
  ForEachLineSent(image, profile_.Pacing, [&](std::string_view line, std::uint64_t number) {
    failure = SendLine(line, number, nullptr);
    if (failure) return false;
    if (pacer.LineDone()) window_.StepProgress();
    return true;
  });
  if (failure) return *failure;
  return std::nullopt;
}

ImageTransfer::Ending ImageTransfer::SendByCharacters(const ImageFile& image) {
  CharacterPacer pacer(ImageFileSize(image));
  std::optional<TransferFailure> failure;
  ForEachLineSent(image, profile_.Pacing, [&](std::string_view line, std::uint64_t number) {
    failure = SendLine(line, number, &pacer);
    return !failure;
  });
  if (failure) return *failure;
  window_.StepProgress();
  return std::nullopt;
}

std::optional<TransferFailure> ImageTransfer::SendLine(std::string_view line, std::uint64_t number,
                                                       CharacterPacer* pacer) {
  last_line_ = number;
  // A blank line sends nothing but its line end still counts.
  if (line.empty()) {
    if (pacer) Tick(*pacer, CharacterPacer::kTicksPerLineEnd);
    return std::nullopt;
  }
  // Straight from the image, one byte per send, a short run at a time: a
  // line may be as long as the image, and its wire form is never held whole.
  WireRun run;
  WirePart refused{};
  const bool sent = ForEachWireByte(line, [&](char byte, WirePart part) {
    run.bytes[run.size] = byte;
    run.parts[run.size] = part;
    ++run.size;
    return run.size < kRunSize || SendRun(run, pacer, refused);
  });
  if (sent && SendRun(run, pacer, refused)) return std::nullopt;
  return TransferFailure{.part = refused, .line = number, .bytes_sent = sent_};
}

bool ImageTransfer::SendRun(WireRun& run, CharacterPacer* pacer, WirePart& refused) {
  const int taken = run.size > 0 ? port_.SendEachByte(run.bytes, run.size) : 0;
  sent_ += static_cast<std::uint64_t>(taken);
  if (pacer) {
    for (int i = 0; i < taken; ++i) Tick(*pacer, TicksAfter(run.parts[i]));
  }
  const bool whole = taken == run.size;
  if (!whole) refused = run.parts[taken];
  run.size = 0;
  return whole;
}

void ImageTransfer::Tick(CharacterPacer& pacer, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    if (pacer.Tick()) window_.StepProgress();
  }
}

void ImageTransfer::Fail(const ImageRefusal& refusal) {
  window_.Beep();
  window_.ShowInfoBox(RefusalText(refusal));
  observer_.ImageRefused(refusal);
}

// The port stopped taking bytes: no beep, only the box.
void ImageTransfer::Fail(const TransferFailure& failure) {
  window_.ShowInfoBox(FailureText(failure));
  observer_.TransferFailed(failure);
}

void ImageTransfer::Complete() {
  window_.Beep();
  window_.ShowInfoBox("Transfer Compelete");
  port_.PurgeQueues();
  link_.OkayCount = 0;
  link_.Active = false;
  window_.EnableStartButton(true);
  window_.FocusConsole();
  observer_.TransferComplete();
}

}  // namespace control
