#include "window/startup/display_check.h"

#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif
#ifdef KORVEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace window {

namespace {

// Where Qt's own platform is X11 or Wayland, which need a display server.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
constexpr bool kDisplayServerByDefault = true;
#else
constexpr bool kDisplayServerByDefault = false;
#endif

// The platform plug-ins Qt tries in turn: those QT_QPA_PLATFORM names, or
// else Wayland where the session is one and then X11, as Qt itself picks.
QStringList PlatformsTried(const DisplayEnvironment& environment) {
  QStringList platforms;
  if (!environment.qt_platform.isEmpty()) {
    for (const QString& entry : environment.qt_platform.split(QLatin1Char(';'), Qt::SkipEmptyParts))
      platforms << entry.section(QLatin1Char(':'), 0, 0);
    return platforms;
  }
  // Windows and macOS: their own platform, always there.
  if (!kDisplayServerByDefault) return {QStringLiteral("native")};
  if (!environment.wayland_display.isEmpty() ||
      environment.session_type == QLatin1String("wayland"))
    platforms << QStringLiteral("wayland");
  platforms << QStringLiteral("xcb");
  return platforms;
}

#ifdef KORVEL_HAVE_XCB
// libxcb writes an X server's reason for refusing a client straight to
// stderr; meanwhile stderr is a pipe, so that the reason joins the one line
// the check gives. The pipe does not block: a longer reason is cut.
class StderrTaken {
 public:
  StderrTaken() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0 && ::dup2(ends[1], STDERR_FILENO) >= 0) {
      reading_ = ends[0];
    } else {
      ::close(ends[0]);
    }
    ::close(ends[1]);
  }
  StderrTaken(const StderrTaken&) = delete;
  StderrTaken& operator=(const StderrTaken&) = delete;
  ~StderrTaken() { Give(); }

  // Puts stderr back; returns what was written meanwhile, on one line.
  QString Give() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    if (reading_ < 0) return {};
    char text[512];
    const ssize_t got = ::read(reading_, text, sizeof text);
    ::close(reading_);
    reading_ = -1;
    return got > 0 ? QString::fromLocal8Bit(text, got).simplified() : QString();
  }

 private:
  int saved_ = -1;
  int reading_ = -1;
};
#endif

// Empty when the X server named by DISPLAY takes a connection, which is
// then kept in `kept`.
QString X11Problem(const DisplayEnvironment& environment, xcb_connection_t*& kept) {
  if (environment.display.isEmpty()) return QStringLiteral("DISPLAY is not set");
#ifdef KORVEL_HAVE_XCB
  StderrTaken stderr_taken;
  xcb_connection_t* connection =
      xcb_connect(environment.display.toLocal8Bit().constData(), nullptr);
  const int error = xcb_connection_has_error(connection);
  if (error == 0 && kept == nullptr) {
    kept = connection;
  } else {
    xcb_disconnect(connection);
  }
  const QString reason = stderr_taken.Give();
  if (error != 0 && !reason.isEmpty())
    return QStringLiteral("the X display '%1' refused the connection: %2")
        .arg(environment.display, reason);
  switch (error) {
    case 0:
      return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
      return QStringLiteral("DISPLAY '%1' is no display name").arg(environment.display);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return QStringLiteral("the X display '%1' has no such screen").arg(environment.display);
    default:
      return QStringLiteral(
                 "cannot connect to the X display '%1': no X server there, or it "
                 "refused the connection")
          .arg(environment.display);
  }
#else
  Q_UNUSED(kept);
  return {};
#endif
}

// Empty when the Wayland compositor's socket takes a connection. Like the
// Wayland client library, an unset WAYLAND_DISPLAY means "wayland-0".
QString WaylandProblem(const DisplayEnvironment& environment) {
#ifdef Q_OS_UNIX
  const QString name = environment.wayland_display.isEmpty() ? QStringLiteral("wayland-0")
                                                             : environment.wayland_display;
  QString path = name;
  if (!name.startsWith(QLatin1Char('/'))) {
    if (environment.runtime_dir.isEmpty())
      return QStringLiteral("no Wayland display: XDG_RUNTIME_DIR is not set");
    path = environment.runtime_dir + QLatin1Char('/') + name;
  }
  const QByteArray encoded = path.toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(encoded.size()) >= sizeof(address.sun_path))
    return QStringLiteral("the Wayland socket path '%1' is too long").arg(path);
  std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected =
      socket >= 0 &&
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (socket >= 0) ::close(socket);
  if (connected) return {};
  return QStringLiteral("cannot connect to the Wayland display '%1'").arg(name);
#else
  Q_UNUSED(environment);
  return {};
#endif
}

QString PlatformProblem(const QString& platform, const DisplayEnvironment& environment,
                        xcb_connection_t*& x11) {
  if (platform == QLatin1String("xcb")) return X11Problem(environment, x11);
  if (platform.startsWith(QLatin1String("wayland"))) return WaylandProblem(environment);
  return {};
}

}  // namespace

DisplayEnvironment DisplayEnvironment::OfThisProcess() {
  return {
      .qt_platform = qEnvironmentVariable("QT_QPA_PLATFORM"),
      .display = qEnvironmentVariable("DISPLAY"),
      .wayland_display = qEnvironmentVariable("WAYLAND_DISPLAY"),
      .session_type = qEnvironmentVariable("XDG_SESSION_TYPE"),
      .runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR"),
  };
}

DisplayCheck::DisplayCheck(const DisplayEnvironment& environment) {
  if (kDisplayServerByDefault && environment.qt_platform.isEmpty() &&
      environment.display.isEmpty() && environment.wayland_display.isEmpty() &&
      environment.session_type != QLatin1String("wayland")) {
    problem_ = QStringLiteral("no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set");
    return;
  }
  QStringList problems;
  for (const QString& platform : PlatformsTried(environment)) {
    const QString problem = PlatformProblem(platform, environment, x11_);
    if (problem.isEmpty()) return;
    if (!problems.contains(problem)) problems << problem;
  }
  problem_ = problems.join(QStringLiteral("; "));
}

DisplayCheck::~DisplayCheck() {
#ifdef KORVEL_HAVE_XCB
  if (x11_ != nullptr) xcb_disconnect(x11_);
#endif
}

}  // namespace window
