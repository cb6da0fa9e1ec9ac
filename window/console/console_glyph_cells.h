#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QStringView>
#include <vector>

namespace window {

// The printable ASCII characters of the console's font, each painted once in
// a cell of its own, on the console's background: a row of such characters
// is then drawn by copying cells, as a terminal draws them, instead of
// blending every glyph's pixels again. Used only where that gives exactly
// what Qt's own drawing of the row gives: whole-pixel advances, every glyph
// inside its cell (both checked by drawing all of them in a row both ways).
class ConsoleGlyphCells {
 public:
  // Takes the font, the colours, the row's height and the pixel ratio; the
  // cells are painted again, when next drawn from, if any of them changed.
  void Fit(const QFont& font, QColor text, QColor base, int row_height, qreal pixel_ratio);
  // Whether `line` takes one row of `width` for certain, printable ASCII (or
  // nothing) in a font whose characters all have the same whole-pixel
  // advance, whether or not the cells can draw it.
  bool OneRow(QStringView line, qreal width) const;
  // Whether `line` is one the cells draw within `width`: one that OneRow
  // takes, with cells that draw as Qt does (painted and checked the first
  // time they are asked for).
  bool Draws(QStringView line, qreal width);
  // Draws `line` (which Draws) with its first character at `at`, across a
  // row of `width` that is painted whole, background and all.
  void DrawRow(QPainter& painter, QPoint at, int width, QStringView line);

 private:
  static constexpr char16_t kFirst = 0x20;
  static constexpr char16_t kLast = 0x7e;

  void PaintCells();
  void Compose(QImage& row, int x, QStringView line) const;

  QFont font_;
  QColor text_;
  QColor base_;
  int row_height_ = 0;
  qreal pixel_ratio_ = 0;
  bool painted_ = false;
  bool usable_ = false;
  // A cell's width in pixels of the font (0 where the characters' advances
  // are not all the same whole number), and in pixels of the image.
  int cell_width_ = 0;
  int cell_pixels_ = 0;
  int scale_ = 1;
  // Every cell side by side, from kFirst to kLast.
  QImage cells_;
  // The row being drawn, reused.
  QImage row_;
};

}  // namespace window
