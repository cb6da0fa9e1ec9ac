#pragma once

#include <QFont>

namespace window {

// The window font: 굴림체 (GulimChe) where the Korean desktop has it, else the
// nearest Korean fixed-pitch font, 13 pixels high.
QFont WindowFont();

// Arial, or the metric-compatible Liberation Sans, bold.
QFont ArialBold(int pixelSize);

}  // namespace window
