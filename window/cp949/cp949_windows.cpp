#include <windows.h>

#include <string>

#include "window/cp949/cp949_platform.h"

namespace window {

QString DecodeCp949Text(std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(949, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(949, 0, bytes.data(), size, wide.data(), length);
  return QString::fromWCharArray(wide.data(), length);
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
