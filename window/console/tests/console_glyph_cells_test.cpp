/*
 * Holds ConsoleGlyphCells to Qt's own text drawing: a row copied from the cells must equal the
 * same line drawn through a QTextLayout. A test calls Fit with the font, colours, row height and
 * pixel ratio, then asks Draws whether a line can come from the cells, and calls DrawRow after a
 * yes. The other tests cover the no, which may be due to a character, the width or the font.
 */
#include "window/console/console_glyph_cells.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>
#include <cmath>

#include "tests/support/case_name.h"

namespace windowtest {
namespace {

using window::ConsoleGlyphCells;

constexpr int kLeft = 4;
// Less kLeft on both sides this leaves 692 points. The 95 characters of AllPrintable need 665 at
// an advance of 7 and would need 760 at 8, so a larger font calls for a wider row.
constexpr int kWidth = 700;

// The console's kind of font: fixed pitch, unshaped, hinted to whole pixels.
QFont CellFont(QFont::HintingPreference hinting = QFont::PreferFullHinting) {
  QFont font;
  font.setFamilies({QStringLiteral("NanumGothicCoding"), QStringLiteral("Liberation Mono")});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(13);
  font.setStyleStrategy(QFont::PreferNoShaping);
  font.setHintingPreference(hinting);
  return font;
}

QString AllPrintable() {
  QString all;
  // 0x7e is the last printable ASCII character; 0x7f, Delete, is among the refused ones.
  for (char16_t c = 0x20; c <= 0x7e; ++c) all.append(QChar(c));
  return all;
}

QImage Blank(int height, qreal ratio) {
  // Sized in device pixels and then told its ratio, so painters go on working in points: at ratio
  // 2 a height of 15 gives 1400 by 30 pixels.
  QImage image(QSize(kWidth, height) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  return image;
}

// A row as the console lays out and draws a line without the cells.
QImage DrawnByLayout(const QFont& font, const QString& line, int height, qreal ratio) {
  QImage image = Blank(height, ratio);
  QTextLayout layout(line, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  // One line is laid out, so text that wrapped would be missing from the picture; the test first
  // has Draws confirm that the row fits this same width.
  layout.createLine().setLineWidth(kWidth - 2 * kLeft);
  layout.endLayout();
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setClipRect(0, 0, kWidth, height);
  layout.draw(&painter, QPointF(kLeft, 0));
  return image;
}

struct RowCase {
  const char* name;
  QString line;
  qreal ratio;
};

class ConsoleGlyphCellsTest : public ::testing::TestWithParam<RowCase> {};

// A row copied from the cells is the row Qt draws, pixel for pixel.
TEST_P(ConsoleGlyphCellsTest, DrawsARowAsQtDrawsIt) {
  const RowCase& row = GetParam();
  const QFont font = CellFont();
  const int height = QFontMetrics(font).height();
  ConsoleGlyphCells cells;
  cells.Fit(font, Qt::black, Qt::white, height, row.ratio);
  // Asserted before drawing, since DrawRow is meant for lines that Draws accepts.
  ASSERT_TRUE(cells.Draws(row.line, kWidth - 2 * kLeft));

  QImage drawn = Blank(height, row.ratio);
  {
    // The block ends the painter before the image is read for the comparison.
    QPainter painter(&drawn);
    cells.DrawRow(painter, QPoint(kLeft, 0), kWidth, row.line);
  }
  const QImage expected = DrawnByLayout(font, row.line, height, row.ratio);
  EXPECT_TRUE(drawn.convertToFormat(QImage::Format_RGB32) ==
              expected.convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(ConsoleGlyphCells, ConsoleGlyphCellsTest,
                         ::testing::Values(RowCase{"EveryPrintableCharacter", AllPrintable(), 1},
                                           RowCase{"DeviceLine", "00000042 boot: ok", 1},
                                           RowCase{"Spaces", "   ", 1},
                                           RowCase{"OneCharacter", "x", 1}, RowCase{"Empty", "", 1},
                                           RowCase{"TwoPixelsAPoint", AllPrintable(), 2}),
                         testsupport::CaseName());

struct RefusedCase {
  const char* name;
  QString line;
  qreal width;
};

class ConsoleGlyphCellsRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

// What the cells do not hold, or a row they would not fit, is left to Qt.
TEST_P(ConsoleGlyphCellsRefusalTest, LeavesTheRowToQt) {
  const RefusedCase& row = GetParam();
  const QFont font = CellFont();
  ConsoleGlyphCells cells;
  cells.Fit(font, Qt::black, Qt::white, QFontMetrics(font).height(), 1);
  // Shows that the cells do work with this font, so the refusal below is due to the row and not to
  // Fit.
  ASSERT_TRUE(cells.Draws(QStringLiteral("a"), kWidth));
  EXPECT_FALSE(cells.Draws(row.line, row.width));
}

// One character the cells lack refuses the whole line, whatever stands beside it. The last row
// holds printable ASCII alone, but its 95 characters do not fit in 100 points.
INSTANTIATE_TEST_SUITE_P(
    ConsoleGlyphCells, ConsoleGlyphCellsRefusalTest,
    ::testing::Values(RefusedCase{"Hangul", "a한b", kWidth}, RefusedCase{"Tab", "a\tb", kWidth},
                      RefusedCase{"ControlCharacter", QString("a\x01"), kWidth},
                      RefusedCase{"Delete", QString("a\x7f"), kWidth},
                      RefusedCase{"Latin1", "caf\u00e9", kWidth},
                      RefusedCase{"WiderThanTheRow", AllPrintable(), 100}),
    testsupport::CaseName());

// Advances between pixels cannot be copied: every row is Qt's.
TEST(ConsoleGlyphCellsFitTest, AFontOffTheWholePixelsIsNotDrawnFromCells) {
  const QFont font = CellFont(QFont::PreferNoHinting);
  const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('a'));
  // A font whose advance is whole even without hinting would make the check below pointless, so
  // the test stops here and prints the advance.
  ASSERT_NE(advance, std::floor(advance)) << "the unhinted font's advance is " << advance;
  ConsoleGlyphCells cells;
  cells.Fit(font, Qt::black, Qt::white, QFontMetrics(font).height(), 1);
  EXPECT_FALSE(cells.Draws(QStringLiteral("a"), kWidth));
}

}  // namespace
}  // namespace windowtest
