#include "window/form_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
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

namespace {

// Whether the text, drawn in `font` from the box's top left corner as a
// label aligned there draws it, leaves no ink outside the box: drawn on a
// canvas with room all round, every pixel it darkens lies inside.
bool InkInside(const QFont& font, const QString& text, const QSize& box) {
  const QRect place(QPoint(box.width(), box.height()), box);
  QImage canvas(box * 3, QImage::Format_Grayscale8);
  canvas.fill(0xff);
  {
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
  }
  for (int y = 0; y < canvas.height(); ++y) {
    const uchar* row = canvas.constScanLine(y);
    const bool inside_rows = y >= place.top() && y <= place.bottom();
    for (int x = 0; x < canvas.width(); ++x) {
      if (row[x] != 0xff && !(inside_rows && x >= place.left() && x <= place.right())) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

QFont FittingFont(QFont font, const QString& text, const QSize& box) {
  const auto fits = [&](int size) {
    font.setPixelSize(size);
    return InkInside(font, text, box);
  };
  const int given = font.pixelSize();
  if (given <= 1 || fits(given)) return font;
  // The text grows about in proportion to its size, so the first guess is
  // close; each size tried loads a font, which costs start-up time.
  const QFontMetrics metrics(font);
  const QRect full = metrics.boundingRect(text).translated(0, metrics.ascent());
  const double scale = std::min(double(box.width()) / std::max(full.right() + 1, 1),
                                double(box.height()) / std::max(full.bottom() + 1, 1));
  int size = std::clamp(int(given * scale), 1, given - 1);
  while (size > 1 && !fits(size)) --size;
  while (size + 1 < given && fits(size + 1)) ++size;
  font.setPixelSize(size);
  return font;
}

}  // namespace window
