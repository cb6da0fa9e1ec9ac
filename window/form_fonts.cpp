#include "window/form_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <algorithm>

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

void AddShippedFonts() {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  for (const QString& name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(folder.filePath(name));
  }
}

QFont FittingFont(QFont font, const QString& text, const QSize& box) {
  const QRect frame(QPoint(0, 0), box);
  // What the text covers when drawn from the box's top left corner, as a
  // label aligned there draws it.
  const auto covered = [&text](const QFont& sized) {
    const QFontMetrics metrics(sized);
    return metrics.boundingRect(text).translated(0, metrics.ascent());
  };
  const auto fits = [&](int size) {
    font.setPixelSize(size);
    return frame.contains(covered(font));
  };
  const int given = font.pixelSize();
  if (fits(given)) return font;
  // The text grows about in proportion to its size, so the first guess is
  // close; each size tried loads a font, which costs start-up time.
  const QRect full = covered(font);
  const double scale = std::min(double(box.width()) / std::max(full.right() + 1, 1),
                                double(box.height()) / std::max(full.bottom() + 1, 1));
  int size = std::clamp(int(given * scale), 1, given - 1);
  while (size > 1 && !fits(size)) --size;
  while (size + 1 < given && fits(size + 1)) ++size;
  font.setPixelSize(size);
  return font;
}

}  // namespace window
