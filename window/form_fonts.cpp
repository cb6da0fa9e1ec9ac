#include "window/form_fonts.h"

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

QFont ArialBold(int pixelSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace window
