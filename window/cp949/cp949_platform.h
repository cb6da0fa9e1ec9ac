#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>

// The halves of the code page 949 conversion that differ by platform: the C
// library's iconv on Unix (cp949_unix.cpp), the Windows code page API
// (cp949_windows.cpp). cp949.cpp hands them only what is not plain ASCII.

namespace window {

// As DecodeCp949.
QString DecodeCp949Text(std::string_view bytes);

// One character of U+0080 and above: its bytes, or "?" where code page 949
// lacks it.
QByteArray EncodeCp949Character(const QString& character);

}  // namespace window
