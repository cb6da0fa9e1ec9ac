/*
 * Converts text to and from code page 949, keeping ASCII here and passing the rest to the platform
 * half.
 */
#include "window/cp949/cp949.h"

#include <algorithm>

#include "window/cp949/cp949_platform.h"

namespace window {

namespace {

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

QString DecodeCp949(std::string_view bytes) {
  if (IsAscii(bytes))
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return DecodeCp949Text(bytes);
}

QByteArray EncodeCp949(QStringView text) {
  QByteArray bytes;
  // Whole code points, not UTF-16 units: a surrogate pair reaches the encoder as one character and
  // yields one "?", not two.
  for (const uint ucs4 : text.toUcs4()) {
    const char32_t code_point = ucs4;
    if (code_point < 0x80) {
      bytes.append(static_cast<char>(code_point));
      continue;
    }
    bytes.append(EncodeCp949Character(QString::fromUcs4(&code_point, 1)));
  }
  return bytes;
}

}  // namespace window
