/*
 * Feeds window::DisplayCheck one set of display variables at a time and compares the sentence it
 * gives with the expected one, the empty string meaning that a window can be opened. The values
 * come from the table's rows rather than from the test process's own variables. Before each row
 * runs, the fixture opens a real listening socket named wayland-1 in a fresh folder, which gives
 * the Wayland rows something to connect to; wayland-9 and wayland-0 have no socket there. On the X
 * side only failures are checked.
 */
#include "window/startup/display_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

// A socket that takes connections as a Wayland compositor's does.
class ListeningSocket {
 public:
  explicit ListeningSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = path.toLocal8Bit();
    std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The chain stops at the first call that fails, so bind and listen get a valid descriptor
    // only, and listening_ is false after any failure. Accepting is not needed: the kernel
    // completes a connect to a listening Unix stream socket while the backlog of 4 has room.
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
  // Designated initialisers let a row name just the variables that matter to it; they must keep
  // the order of these fields.
  const char* qt_platform = "";
  const char* display = "";
  const char* wayland_display = "";
  const char* session_type = "";
  const char* runtime_dir = "";
  const char* problem = "";  // empty: a window can be opened
};

class DisplayCheckTest : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    compositor_ = std::make_unique<ListeningSocket>(runtime_.filePath(QStringLiteral("wayland-1")));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no row is judged without
    // its socket.
    ASSERT_TRUE(compositor_->Listening());
  }

  // Puts the folder's path where a field has '@': "@/wayland-1" becomes the full path of the
  // socket, "@" the folder alone, and "wayland-1" passes unchanged.
  QString InRuntime(const char* field) const {
    return QString::fromUtf8(field).replace(QLatin1Char('@'), runtime_.path());
  }

  // Declared before the socket so that it is destroyed after it: the descriptor is closed first,
  // then the folder is removed with the socket file in it.
  QTemporaryDir runtime_;
  std::unique_ptr<ListeningSocket> compositor_;
};

TEST_P(DisplayCheckTest, NamesWhatKeepsTheWindowFromOpening) {
  const EnvironmentCase& row = GetParam();
  const window::DisplayEnvironment environment{
      .qt_platform = QString::fromUtf8(row.qt_platform),
      .display = QString::fromUtf8(row.display),
      .wayland_display = InRuntime(row.wayland_display),
      .session_type = QString::fromUtf8(row.session_type),
      .runtime_dir = InRuntime(row.runtime_dir),
  };

  EXPECT_EQ(window::DisplayCheck(environment).Problem().toStdString(), row.problem);
}

// No X server answers on display 4711 of this host.
#define NO_X_SERVER \
  "cannot connect to the X display ':4711': no X server there, or it refused the connection"

// Platforms parted by semicolons are tried in order, and one usable platform is enough.
// "wayland;xcb" without a WAYLAND_DISPLAY falls to wayland-0, fails, then fails on X, and the two
// reasons are joined by "; ". "xcb;offscreen" gives no problem although DISPLAY is empty, because
// offscreen needs no display.
INSTANTIATE_TEST_SUITE_P(
    Window, DisplayCheckTest,
    ::testing::Values(
        EnvironmentCase{.name = "OffscreenNeedsNone", .qt_platform = "offscreen"},
        EnvironmentCase{.name = "MinimalNeedsNone", .qt_platform = "minimal"},
        EnvironmentCase{
            .name = "NothingSet",
            .runtime_dir = "@",
            .problem = "no display to open: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        EnvironmentCase{
            .name = "X11WithoutDisplay", .qt_platform = "xcb", .problem = "DISPLAY is not set"},
        EnvironmentCase{.name = "NoXServer", .display = ":4711", .problem = NO_X_SERVER},
        EnvironmentCase{.name = "X11AskedNoXServer",
                        .qt_platform = "xcb",
                        .display = ":4711",
                        .problem = NO_X_SERVER},
        EnvironmentCase{.name = "NotADisplayName",
                        .qt_platform = "xcb",
                        .display = "nonsense",
                        .problem = "DISPLAY 'nonsense' is no display name"},
        EnvironmentCase{
            .name = "WaylandAnswers", .wayland_display = "wayland-1", .runtime_dir = "@"},
        EnvironmentCase{
            .name = "WaylandByPath", .qt_platform = "wayland", .wayland_display = "@/wayland-1"},
        EnvironmentCase{.name = "WaylandWhereXFails",
                        .display = ":4711",
                        .wayland_display = "wayland-1",
                        .runtime_dir = "@"},
        EnvironmentCase{.name = "NoCompositor",
                        .qt_platform = "wayland",
                        .wayland_display = "wayland-9",
                        .runtime_dir = "@",
                        .problem = "cannot connect to the Wayland display 'wayland-9'"},
        EnvironmentCase{.name = "WaylandWithoutRuntimeFolder",
                        .qt_platform = "wayland",
                        .wayland_display = "wayland-1",
                        .problem = "no Wayland display: XDG_RUNTIME_DIR is not set"},
        EnvironmentCase{
            .name = "WaylandSessionDefaultSocket",
            .session_type = "wayland",
            .runtime_dir = "@",
            .problem = "cannot connect to the Wayland display 'wayland-0'; DISPLAY is not set"},
        EnvironmentCase{
            .name = "EachPlatformTried",
            .qt_platform = "wayland;xcb",
            .display = ":4711",
            .runtime_dir = "@",
            .problem = "cannot connect to the Wayland display 'wayland-0'; " NO_X_SERVER},
        EnvironmentCase{.name = "LaterPlatformNeedsNone", .qt_platform = "xcb;offscreen"},
        EnvironmentCase{.name = "PlatformArgumentsIgnored",
                        .qt_platform = "xcb:nograb",
                        .display = ":4711",
                        .problem = NO_X_SERVER}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
