#pragma once

#include <QString>

namespace window {

// The environment that decides which display Qt opens.
struct DisplayEnvironment {
  QString QtPlatform;      // QT_QPA_PLATFORM
  QString Display;         // DISPLAY
  QString WaylandDisplay;  // WAYLAND_DISPLAY
  QString SessionType;     // XDG_SESSION_TYPE
  QString RuntimeDir;      // XDG_RUNTIME_DIR

  static DisplayEnvironment OfThisProcess();
};

// Why no window can be opened, in one line; empty when a display Qt will try
// answers, or when the platform needs none (offscreen, minimal, ...). Qt
// aborts the program when it cannot connect, so this is asked first.
QString DisplayProblem(const DisplayEnvironment& environment);

}  // namespace window
