#include "window/console/console_glyph_cells.h"

#include <QFontMetricsF>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace window {

namespace {

// An image of `text` in one row as the console draws a line, from x = `left`.
QImage DrawnByQt(const QFont& font, const QString& text, int left, QSize size, QColor ink,
                 QColor base, qreal pixel_ratio) {
  QImage image(size * pixel_ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(pixel_ratio);
  image.fill(base);
  QTextLayout layout(text, font);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine row = layout.createLine();
  if (row.isValid()) row.setPosition(QPointF(0, 0));
  layout.endLayout();
  QPainter painter(&image);
  painter.setPen(ink);
  painter.setClipRect(QRect(QPoint(0, 0), size));
  layout.draw(&painter, QPointF(left, 0));
  return image;
}

}  // namespace

void ConsoleGlyphCells::Fit(const QFont& font, QColor text, QColor base, int row_height,
                            qreal pixel_ratio) {
  if (font == font_ && text == text_ && base == base_ && row_height == row_height_ &&
      pixel_ratio == pixel_ratio_) {
    return;
  }
  font_ = font;
  text_ = text;
  base_ = base;
  row_height_ = row_height;
  pixel_ratio_ = pixel_ratio;
  usable_ = false;
  cells_ = QImage();
  cell_width_ = 0;
  // Every printable character as wide as the others, in whole pixels.
  const QFontMetricsF metrics(font);
  const qreal advance = metrics.horizontalAdvance(QChar(kFirst));
  if (advance < 1 || advance != std::floor(advance)) return;
  for (char16_t c = kFirst; c <= kLast; ++c) {
    if (metrics.horizontalAdvance(QChar(c)) != advance) return;
  }
  cell_width_ = static_cast<int>(advance);
  // The cells themselves are painted when first drawn from: a console that
  // shows no line yet, as at start-up, pays nothing for them.
  painted_ = false;
}

void ConsoleGlyphCells::PaintCells() {
  painted_ = true;
  if (cell_width_ == 0 || pixel_ratio_ <= 0 || pixel_ratio_ != std::floor(pixel_ratio_) ||
      row_height_ <= 0) {
    return;
  }
  scale_ = static_cast<int>(pixel_ratio_);
  cell_pixels_ = cell_width_ * scale_;
  QString all;
  for (char16_t c = kFirst; c <= kLast; ++c) all.append(QChar(c));
  const auto count = static_cast<int>(all.size());
  cells_ =
      DrawnByQt(font_, all, 0, QSize(count * cell_width_, row_height_), text_, base_, pixel_ratio_);

  // Each character between spaces, drawn by Qt and from the cells, must
  // come out the same: no glyph reaches out of its cell, none is placed
  // off the whole pixels.
  QString spaced(QChar(u' '));
  for (const QChar c : all) {
    spaced.append(c);
    spaced.append(QChar(u' '));
  }
  constexpr int kLeft = 4;
  const QSize size(kLeft * 2 + static_cast<int>(spaced.size()) * cell_width_, row_height_);
  const QImage by_qt = DrawnByQt(font_, spaced, kLeft, size, text_, base_, pixel_ratio_);
  QImage by_cells(size * pixel_ratio_, QImage::Format_RGB32);
  by_cells.setDevicePixelRatio(pixel_ratio_);
  by_cells.fill(base_);
  Compose(by_cells, kLeft * scale_, spaced);
  usable_ = by_qt == by_cells;
  if (!usable_) cells_ = QImage();
}

bool ConsoleGlyphCells::Draws(QStringView line, qreal width) {
  if (!OneRow(line, width)) return false;
  if (!painted_) PaintCells();
  return usable_;
}

bool ConsoleGlyphCells::OneRow(QStringView line, qreal width) const {
  // Strictly narrower: a row exactly as wide as the text is Qt's to break.
  if (cell_width_ == 0 || static_cast<qreal>(line.size() * cell_width_) >= width) return false;
  return std::all_of(line.begin(), line.end(),
                     [](QChar c) { return c.unicode() >= kFirst && c.unicode() <= kLast; });
}

namespace {

// One scan line of a row, a cell's `Width` pixels a character; a width known
// when compiling copies without a call for each cell.
template <int Width>
void ComposeLine(const QRgb* cells, QRgb* target, QStringView line, char16_t first, int width) {
  const int pixels = Width > 0 ? Width : width;
  for (const QChar c : line) {
    const QRgb* cell = cells + (c.unicode() - first) * pixels;
    for (int i = 0; i < pixels; ++i) target[i] = cell[i];
    target += pixels;
  }
}

}  // namespace

void ConsoleGlyphCells::Compose(QImage& row, int x, QStringView line) const {
  const int height = std::min(row.height(), cells_.height());
  for (int y = 0; y < height; ++y) {
    const auto* cells = reinterpret_cast<const QRgb*>(cells_.constScanLine(y));
    auto* target = reinterpret_cast<QRgb*>(row.scanLine(y)) + x;
    switch (cell_pixels_) {
      case 6:
        ComposeLine<6>(cells, target, line, kFirst, cell_pixels_);
        break;
      case 7:
        ComposeLine<7>(cells, target, line, kFirst, cell_pixels_);
        break;
      case 8:
        ComposeLine<8>(cells, target, line, kFirst, cell_pixels_);
        break;
      default:
        ComposeLine<0>(cells, target, line, kFirst, cell_pixels_);
        break;
    }
  }
}

void ConsoleGlyphCells::DrawRow(QPainter& painter, QPoint at, int width, QStringView line) {
  const QSize size(width * scale_, row_height_ * scale_);
  if (row_.size() != size) {
    row_ = QImage(size, QImage::Format_RGB32);
    row_.setDevicePixelRatio(pixel_ratio_);
  }
  // The background left and right of the characters; they cover the rest.
  const int left = std::clamp(at.x() * scale_, 0, size.width());
  line = line.first(std::min<qsizetype>(line.size(), (size.width() - left) / cell_pixels_));
  const int right = left + static_cast<int>(line.size()) * cell_pixels_;
  for (int y = 0; y < size.height(); ++y) {
    auto* pixels = reinterpret_cast<QRgb*>(row_.scanLine(y));
    std::fill(pixels, pixels + left, base_.rgb());
    std::fill(pixels + right, pixels + size.width(), base_.rgb());
  }
  Compose(row_, left, line);
  painter.drawImage(QPoint(0, at.y()), row_);
}

}  // namespace window
