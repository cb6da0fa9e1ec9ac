#include "window/form_fonts.h"

#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QStringList>

namespace window {

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("굴림체"), QStringLiteral("GulimChe"),
                    QStringLiteral("NanumGothicCoding"), QStringLiteral("D2Coding"),
                    QStringLiteral("UnDotum")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  return font;
}

QFont ArialBold(int pixel_size) {
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(pixel_size);
  return font;
}

QFont FittingFont(QFont font, const QString& text, const QSize& box) {
  for (int size = font.pixelSize(); size > 1; --size) {
    font.setPixelSize(size);
    // What the text covers when drawn from the box's top left corner, as a
    // label aligned there draws it.
    const QFontMetrics metrics(font);
    const QRect covered = metrics.boundingRect(text).translated(0, metrics.ascent());
    if (QRect(QPoint(0, 0), box).contains(covered)) break;
  }
  return font;
}

}  // namespace window
