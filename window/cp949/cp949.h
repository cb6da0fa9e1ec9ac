#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <string_view>

namespace window {

// The console's text is 8-bit, as the device sends it, in code page 949 (the
// Korean desktop's code page, ASCII in its lower half); typed characters go
// out in the same code page.

// A byte that starts no character, or a character cut off at the end, becomes
// U+FFFD.
QString DecodeCp949(std::string_view bytes);

// A character that code page 949 lacks becomes "?".
QByteArray EncodeCp949(QStringView text);

}  // namespace window
