/*
 * Checks the text that TDisplayCheck::Problem gives for sets of environment values, where empty
 * text means that a window can be opened. A row is handed over as a DisplayEnvironment, so the
 * test sets no real variable. Before a test runs, SetUp binds a listening socket named wayland-1
 * in a fresh temporary folder, and InRuntime puts that folder's path in place of "@". Rows that
 * lead to wayland-1 there find a compositor, while wayland-0 and wayland-9 have no socket behind
 * them.
 */
#include "window/display_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>

namespace windowtest {
namespace {

// A socket that takes connections as a Wayland compositor's does.
class ListeningSocket {
 public:
  explicit ListeningSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = path.toLocal8Bit();
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing here calls accept: connecting to a listening Unix socket succeeds once the
    // connection fits in the backlog, which is enough to pass for a compositor. A failed step
    // leaves listening_ false, since a constructor cannot use ASSERT_TRUE; SetUp checks it through
    // Listening().
    listening_ =
        socket_ >= 0 &&
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(socket_, 4) == 0;
  }
  ~ListeningSocket() {
    if (socket_ >= 0) ::close(socket_);
  }
  bool Listening() const { return listening_; }

 private:
  int socket_ = -1;
  bool listening_ = false;
};

// The variables Qt reads, "" for unset; "@" stands for the runtime folder.
struct EnvironmentCase {
  const char* name;
  const char* qtPlatform;
  const char* display;
  const char* waylandDisplay;
  const char* sessionType;
  const char* runtimeDir;
  const char* problem;  // empty: a window can be opened

  friend void PrintTo(const EnvironmentCase& row, std::ostream* out) { *out << row.name; }
};

class DisplayCheckTest : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    compositor_ = std::make_unique<ListeningSocket>(runtime_.filePath(QStringLiteral("wayland-1")));
    ASSERT_TRUE(compositor_->Listening());
  }

  // "@/wayland-1" becomes the full path of the socket, while "wayland-1" has no "@" and passes
  // unchanged.
  QString InRuntime(const char* field) const {
    return QString::fromUtf8(field).replace(QLatin1Char('@'), runtime_.path());
  }

  QTemporaryDir runtime_;
  // Declared after runtime_, so it is destroyed first and the socket is closed before its folder
  // is removed.
  std::unique_ptr<ListeningSocket> compositor_;
};

TEST_P(DisplayCheckTest, NamesWhatKeepsTheWindowFromOpening) {
  const EnvironmentCase& row = GetParam();
  const window::DisplayEnvironment environment{
      .QtPlatform = QString::fromUtf8(row.qtPlatform),
      .Display = QString::fromUtf8(row.display),
      .WaylandDisplay = InRuntime(row.waylandDisplay),
      .SessionType = QString::fromUtf8(row.sessionType),
      .RuntimeDir = InRuntime(row.runtimeDir),
  };

  EXPECT_EQ(window::TDisplayCheck(environment).Problem().toStdString(), row.problem);
}

// No X server answers on display 4711 of this host.
#define NO_X_SERVER \
  "cannot connect to the X display ':4711': no X server there, or it refused the connection"

// One platform that opens is enough: WaylandWhereXFails has a dead :4711 but a live wayland-1 and
// expects no problem. When several fail, their messages are joined with "; " in the order asked
// for, as in EachPlatformTried. Where Wayland is tried without WAYLAND_DISPLAY, the name used is
// wayland-0. NO_X_SERVER is a macro so that it can join the literal before it.
INSTANTIATE_TEST_SUITE_P(
    Window, DisplayCheckTest,
    ::testing::Values(
        // name, QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_RUNTIME_DIR
        EnvironmentCase{"OffscreenNeedsNone", "offscreen", "", "", "", "", ""},
        EnvironmentCase{"MinimalNeedsNone", "minimal", "", "", "", "", ""},
        EnvironmentCase{"NothingSet", "", "", "", "", "@",
                        "no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        EnvironmentCase{"X11WithoutDisplay", "xcb", "", "", "", "", "DISPLAY is not set"},
        EnvironmentCase{"NoXServer", "", ":4711", "", "", "", NO_X_SERVER},
        EnvironmentCase{"X11AskedNoXServer", "xcb", ":4711", "", "", "", NO_X_SERVER},
        EnvironmentCase{"NotADisplayName", "xcb", "nonsense", "", "", "",
                        "DISPLAY 'nonsense' is no display name"},
        EnvironmentCase{"WaylandAnswers", "", "", "wayland-1", "", "@", ""},
        EnvironmentCase{"WaylandByPath", "wayland", "", "@/wayland-1", "", "", ""},
        EnvironmentCase{"WaylandWhereXFails", "", ":4711", "wayland-1", "", "@", ""},
        EnvironmentCase{"NoCompositor", "wayland", "", "wayland-9", "", "@",
                        "cannot connect to the Wayland display 'wayland-9'"},
        EnvironmentCase{"WaylandWithoutRuntimeFolder", "wayland", "", "wayland-1", "", "",
                        "no Wayland display: XDG_RUNTIME_DIR is not set"},
        EnvironmentCase{"WaylandSessionDefaultSocket", "", "", "", "wayland", "@",
                        "cannot connect to the Wayland display 'wayland-0'; DISPLAY is not set"},
        EnvironmentCase{"EachPlatformTried", "wayland;xcb", ":4711", "", "", "@",
                        "cannot connect to the Wayland display 'wayland-0'; " NO_X_SERVER},
        EnvironmentCase{"LaterPlatformNeedsNone", "xcb;offscreen", "", "", "", "", ""},
        EnvironmentCase{"PlatformArgumentsIgnored", "xcb:nograb", ":4711", "", "", "",
                        NO_X_SERVER}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& row) {
      return std::string(row.param.name);
    });

}  // namespace
}  // namespace windowtest
