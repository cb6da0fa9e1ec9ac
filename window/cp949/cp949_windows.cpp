#include <windows.h>

#include <string>

#include "window/cp949/cp949_platform.h"

namespace window {

namespace {

// A byte from 0x81 to 0xFE leads a two-byte character, whose second byte is
// a letter or from 0x81 to 0xFE.
bool IsLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

bool IsTrailByte(unsigned char byte) {
  return (byte >= 0x41 && byte <= 0x5A) || (byte >= 0x61 && byte <= 0x7A) ||
         (byte >= 0x81 && byte <= 0xFE);
}

}  // namespace

// Character by character, as the Unix half: what the code page API makes of
// a lone or unmapped byte differs between Windows versions (and wine), so
// only whole pairs are handed to it, and only with MB_ERR_INVALID_CHARS.
QString DecodeCp949Text(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      text += QChar(byte);
      ++at;
      continue;
    }
    if (IsLeadByte(byte) && at + 1 < bytes.size() &&
        IsTrailByte(static_cast<unsigned char>(bytes[at + 1]))) {
      wchar_t wide[2] = {};
      const int length =
          ::MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, bytes.data() + at, 2, wide, 2);
      text +=
          length > 0 ? QString::fromWCharArray(wide, length) : QString(QChar::ReplacementCharacter);
      at += 2;
      continue;
    }
    text += QChar::ReplacementCharacter;
    ++at;
  }
  return text;
}

QByteArray EncodeCp949Character(const QString& character) {
  const std::wstring wide = character.toStdWString();
  char encoded[4] = {};
  BOOL lacking = FALSE;
  const int size = ::WideCharToMultiByte(949, 0, wide.data(), static_cast<int>(wide.size()),
                                         encoded, static_cast<int>(sizeof encoded), "?", &lacking);
  return lacking || size <= 0 ? QByteArray("?") : QByteArray(encoded, size);
}

}  // namespace window
