#pragma once

#include <QString>

struct xcb_connection_t;

namespace window {

// The environment that decides which display Qt opens.
struct DisplayEnvironment {
  QString qt_platform;      // QT_QPA_PLATFORM
  QString display;          // DISPLAY
  QString wayland_display;  // WAYLAND_DISPLAY
  QString session_type;     // XDG_SESSION_TYPE
  QString runtime_dir;      // XDG_RUNTIME_DIR

  static DisplayEnvironment OfThisProcess();
};

// Looks for the display Qt will open, before the application object does:
// Qt aborts the program when it cannot connect. An X server resets when its
// last client leaves and turns clients away meanwhile, so a connection the
// check made stays open until the check is destroyed, after the application
// has connected.
class DisplayCheck {
 public:
  explicit DisplayCheck(const DisplayEnvironment& environment);
  ~DisplayCheck();
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;

  // Why no window can be opened, in one line; empty when a display Qt will
  // try answers, or when the platform needs none (offscreen, minimal, ...).
  const QString& Problem() const { return problem_; }

 private:
  QString problem_;
  xcb_connection_t* x11_ = nullptr;
};

}  // namespace window
