#include "control/image_transfer.h"

#include <algorithm>
#include <limits>

#include "control/wire_form.h"

namespace control {

namespace {

std::string_view SendErrorText(std::size_t index, std::size_t wire_size) {
  if (index < 2) return "Transfer Error(first Loop)";
  if (index + 1 < wire_size) return "Transfer Error(second Loop)";
  return "Transfer Error(CR)";
}

std::string LineFormatErrorText(std::int32_t line_number) {
  return "FILE format Error(line " + std::to_string(line_number) + ")";
}

}  // namespace

void ImageTransfer::SendImage() {
  ImageFile file;
  const std::string path =
      profile_.ImageFileChosenByOperator ? link_.ImageFileName : std::string(profile_.ImageFile);
  if (!file.Open(path)) {
    window_.Beep();
    window_.ShowInfoBox("FILE open Error");
    return;
  }
  const bool sent =
      profile_.Pacing == TransferPacing::ByLines ? SendByLines(file) : SendByCharacters(file);
  if (sent) Complete(file);
}

bool ImageTransfer::SendByLines(ImageFile& file) {
  const std::optional<std::int32_t> total = CountImageLines(file);
  if (!total) {
    // The loader would wait for an end that never comes.
    RefuseFile("FILE format Error(no end record)");
    return false;
  }
  // The loop below reads one line past `total` when the first line is itself
  // the end record, so that line is checked too.
  const std::int32_t last_sent = std::max(*total, 2);
  if (const auto bad = FindUnsendableLine(file, 2, last_sent)) {
    RefuseFile(LineFormatErrorText(*bad));
    return false;
  }

  LinePacer pacer(*total);
  std::string line;
  file.ReadLine(line);  // the first line is never sent
  std::int32_t line_number = 1;
  while (line_number <= *total) {
    const bool read = file.ReadLine(line);
    ++line_number;
    if (!read) continue;
    if (!SendLine(line, nullptr)) return false;
    if (pacer.LineDone()) window_.StepProgress();
    if (IsTerminationRecord(line)) break;
  }
  return true;
}

bool ImageTransfer::SendByCharacters(ImageFile& file) {
  if (const auto bad = FindUnsendableLine(file, 1, std::numeric_limits<std::int32_t>::max())) {
    RefuseFile(LineFormatErrorText(*bad));
    return false;
  }
  CharacterPacer pacer(ImageFileSize(file));
  std::string line;
  while (file.ReadLine(line)) {
    if (!SendLine(line, &pacer)) return false;
  }
  window_.StepProgress();
  return true;
}

bool ImageTransfer::SendLine(std::string_view line, CharacterPacer* pacer) {
  // A blank line sends nothing but its line end still counts.
  if (line.empty()) {
    if (pacer) Tick(*pacer, CharacterPacer::kTicksPerLineEnd);
    return true;
  }
  const std::string wire = WireForm(line);
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (port_.SendBytes(&wire[i], 1) != 1) {
      window_.ShowInfoBox(SendErrorText(i, wire.size()));
      return false;
    }
    if (pacer) Tick(*pacer, CharacterPacer::TicksAfterWireByte(i));
  }
  return true;
}

void ImageTransfer::Tick(CharacterPacer& pacer, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    if (pacer.Tick()) window_.StepProgress();
  }
}

void ImageTransfer::RefuseFile(std::string_view text) {
  window_.Beep();
  window_.ShowInfoBox(text);
}

void ImageTransfer::Complete(ImageFile& file) {
  window_.Beep();
  window_.ShowInfoBox("Transfer Compelete");
  port_.PurgeQueues();
  link_.OkayCount = 0;
  file.Close();
  link_.Active = false;
  window_.EnableStartButton(true);
  window_.FocusConsole();
}

}  // namespace control
