#include "control/image_transfer.h"

#include "control/wire_form.h"

namespace control {

namespace {

// The box for a byte of that part that the port did not take.
std::string_view SendErrorText(WirePart part) {
  switch (part) {
    case WirePart::kTypeCharacter:
      return "Transfer Error(first Loop)";
    case WirePart::kDataByte:
      return "Transfer Error(second Loop)";
    case WirePart::kLineEnd:
      return "Transfer Error(CR)";
  }
  return {};
}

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

std::string FaultText(const ImageFault& fault) {
  switch (fault.kind) {
    case ImageFault::Kind::kNoRecord:
      return "FILE format Error(no record)";
    case ImageFault::Kind::kNoEndRecord:
      return "FILE format Error(no end record)";
    case ImageFault::Kind::kBadLine:
      return "FILE format Error(line " + std::to_string(fault.line) + ")";
  }
  return {};
}

}  // namespace

void ImageTransfer::SendImage() {
  // The boxes come once the image's memory is given back: their modal loop
  // may start another transfer, which loads its own copy.
  if (const Outcome failure = LoadAndSend()) {
    // The device got no whole image, so it will be reset: its next boot must
    // get "L" at its first "OKAY". Set before the box, for a reset made while
    // the box shows. The dialogue stays armed; the purge that follows the
    // prompt drops the line left unfinished.
    link_.OkayCount = 0;
    if (failure->beep) window_.Beep();
    window_.ShowInfoBox(failure->text);
    return;
  }
  Complete();
}

ImageTransfer::Outcome ImageTransfer::LoadAndSend() {
  ImageFile image;
  // imageloader sends what "File Open" chose; portwatch always its own file.
  const std::string path = profile_.Program == Program::kImageLoader
                               ? link_.ImageFileName
                               : std::string(profile_.ImageFile);
  if (image.Load(path) != FileError::kNone) return Failure{true, "FILE open Error"};
  // Every line that goes out is checked before the first byte does.
  if (const std::optional<ImageFault> fault = CheckImage(image, profile_.Pacing)) {
    return Failure{true, FaultText(*fault)};
  }
  return profile_.Pacing == TransferPacing::kByLines ? SendByLines(image) : SendByCharacters(image);
}

ImageTransfer::Outcome ImageTransfer::SendByLines(const ImageFile& image) {
  // The check found the end record, so the count is there.
  const std::optional<std::uint64_t> total = CountImageLines(image);
  if (!total) return Failure{true, FaultText(ImageFault{ImageFault::Kind::kNoEndRecord})};

  LinePacer pacer(*total);
  ImageLines lines(image);
  std::string_view line;
  lines.Next(line);  // the first line is never sent
  std::uint64_t line_number = 1;
  while (line_number <= *total) {
    const bool read = lines.Next(line);
    ++line_number;
    if (!read) continue;
    if (Outcome failure = SendLine(line, nullptr)) return failure;
    if (pacer.LineDone()) window_.StepProgress();
    if (IsTerminationRecord(line)) break;
  }
  return std::nullopt;
}

ImageTransfer::Outcome ImageTransfer::SendByCharacters(const ImageFile& image) {
  CharacterPacer pacer(ImageFileSize(image));
  ImageLines lines(image);
  for (std::string_view line; lines.Next(line);) {
    if (Outcome failure = SendLine(line, &pacer)) return failure;
  }
  window_.StepProgress();
  return std::nullopt;
}

ImageTransfer::Outcome ImageTransfer::SendLine(std::string_view line, CharacterPacer* pacer) {
  // A blank line sends nothing but its line end still counts.
  if (line.empty()) {
    if (pacer) Tick(*pacer, CharacterPacer::kTicksPerLineEnd);
    return std::nullopt;
  }
  // Straight from the image, one byte at a time: a line may be as long as
  // the image, and its wire form is never held whole.
  WirePart refused{};
  const bool sent = ForEachWireByte(line, [&](char byte, WirePart part) {
    if (SendByte(byte, pacer, TicksAfter(part))) return true;
    refused = part;
    return false;
  });
  if (sent) return std::nullopt;
  return Failure{false, std::string(SendErrorText(refused))};
}

bool ImageTransfer::SendByte(char byte, CharacterPacer* pacer, int ticks) {
  if (port_.SendBytes(&byte, 1) != 1) return false;
  if (pacer) Tick(*pacer, ticks);
  return true;
}

void ImageTransfer::Tick(CharacterPacer& pacer, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    if (pacer.Tick()) window_.StepProgress();
  }
}

void ImageTransfer::Complete() {
  window_.Beep();
  window_.ShowInfoBox("Transfer Compelete");
  port_.PurgeQueues();
  link_.OkayCount = 0;
  link_.Active = false;
  window_.EnableStartButton(true);
  window_.FocusConsole();
}

}  // namespace control
