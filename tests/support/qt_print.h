#pragma once

// How the Qt Core values in test tables and expectations print when a test
// fails: as their text, not as a dump of their bytes. In the global
// namespace, beside the Qt types, where GoogleTest looks for them.

#include <QByteArray>
#include <QFlags>
#include <QRect>
#include <QString>
#include <ostream>
#include <string_view>

#include "tests/support/case_name.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  testsupport::row_printing::PrintText(text.toStdString(), out, true);
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
  testsupport::row_printing::PrintText(std::string_view(bytes.constData(), bytes.size()), out);
}

inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.x() << ", " << rect.y() << ", " << rect.width() << " x " << rect.height();
}

template <typename Enum>
void PrintTo(QFlags<Enum> flags, std::ostream* out) {
  *out << "0x" << std::hex << flags.toInt() << std::dec;
}
