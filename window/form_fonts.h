#pragma once

#include <QFont>
#include <QSize>
#include <QString>

namespace window {

// The window font: 굴림체 (GulimChe) where the Korean desktop has it, else the
// nearest Korean fixed-pitch font, 13 pixels high.
QFont WindowFont();

// Arial, or the metric-compatible Liberation Sans, bold.
QFont ArialBold(int pixel_size);

// Makes the font files in the fonts folder beside the program known to this
// process: the stand-ins the Windows build ships for the faces a Windows
// without Korean fonts or Arial lacks. Called once the application exists.
void AddShippedFonts();

// The font at the largest pixel size, at most its own, at which the text,
// drawn on one line from the box's top left corner, leaves no ink outside
// the box: a label of that size shows it unclipped, whatever font the
// desktop put in its place.
QFont FittingFont(QFont font, const QString& text, const QSize& box);

}  // namespace window
