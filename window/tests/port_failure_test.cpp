/*
 * Drives the main window in process against pseudo-terminal devices and checks what the operator
 * is told when the port cannot be opened, goes away or comes back. A first group starts the window
 * on a missing or held port and expects one beep and one console line however often it tries
 * again. The replug tests give the window a name, take device and name away, wait for the error
 * status, then point the same name at a second device.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "commport/comm_port_driver.h"
#include "control/variant_profile.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_print.h"
#include "tests/support/qt_print.h"
#include "tests/support/wine.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

enum class PortTrouble { kMissing, kHeldByAnotherProgram };

struct FailureCase {
  const char* name;
  const control::VariantProfile* profile;
  PortTrouble trouble;
  // What the console's line says after the device.
  const char* reason;
};

class PortFailureTest : public FormTest, public ::testing::WithParamInterface<FailureCase> {};

// Whether the console shows text in the blue of the program's own lines;
// the device's text is grey to black. Smoothed glyphs seldom hit the colour
// itself.
bool ShowsLocalColour(window::TConsoleMemo& console) {
  // The scan below measures how far blue stands above red and green, which fits only a pure blue;
  // another colour has to stop the build here instead of making the scan meaningless.
  static_assert(window::TConsoleMemo::kLocalLineColour == 0x0000ff);
  const QImage shown = console.viewport()->grab().toImage();
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y);
      // A grey has equal channels and gives 0, the pure colour gives 255, and a glyph edge
      // smoothed halfway into white, about (128, 128, 255), still gives 127.
      if (qBlue(pixel) - std::max(qRed(pixel), qGreen(pixel)) > 100) return true;
    }
  }
  return false;
}

TEST_P(PortFailureTest, SaysWhyInTheConsoleOnceBeepsAndKeepsWorkingLocally) {
  TCommPortDriver other_program;
  QString port_device = QStringLiteral("/dev/korvel-no-such-port");
  if (GetParam().trouble == PortTrouble::kHeldByAnotherProgram) {
    if (testsupport::UnderWine()) GTEST_SKIP() << testsupport::kWineSharesPorts;
    other_program.SetComPort(device_.PortPath());
    ASSERT_TRUE(other_program.OpenPort());
    port_device = device_.PortPath();
  }
  // Set up before the window is made: a box raised during start-up would block in its own event
  // loop, and this driver answers and counts it instead.
  ModalDriver no_box_expected;
  TForm1& form = MakeForm(*GetParam().profile, port_device);

  EXPECT_EQ(Status(), "Error: could not connect");
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_TRUE(Button("Connect").isEnabled());
  // Tried again every second; the same reason is not told again.
  QTest::qWait(TCommPortDriver::kReopenDelayMs * 5 / 2);
  // The wait of two and a half delays, 2.5 seconds, spans two further tries, so a reason repeated
  // at each would have left more lines by now.
  const QString reason =
      QStringLiteral("cannot open %1: %2").arg(port_device, QLatin1String(GetParam().reason));
  const QStringList lines = Console().PlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3) << Console().PlainText().toStdString();
  EXPECT_TRUE(lines[1].startsWith(reason)) << lines[1].toStdString();
  EXPECT_TRUE(Console().IsLocalLine(1));
  EXPECT_TRUE(ShowsLocalColour(Console()));

  Console().setFocus();
  QTest::keyClicks(&Console(), "hi");
  EXPECT_EQ(Console().PlainText(), QStringLiteral("\n") + lines[1] + QStringLiteral("\nhi"));
  EXPECT_FALSE(Console().IsLocalLine(2));
  EXPECT_EQ(device_.Received(), "");
  EXPECT_EQ(no_box_expected.ModalsAnswered(), 0);
  EXPECT_EQ(form.BeepCount(), 1);
}

// In the system's words: Windows has ports, held with "access denied".
#ifdef Q_OS_WIN
constexpr const char* kMissingReason = "no such port";
constexpr const char* kHeldReason = "access denied: held by ";
#else
constexpr const char* kMissingReason = "no such device";
constexpr const char* kHeldReason = "held by ";
#endif

INSTANTIATE_TEST_SUITE_P(
    Window, PortFailureTest,
    ::testing::Values(FailureCase{"ImageloaderPortMissing", &imageloader::kProfile,
                                  PortTrouble::kMissing, kMissingReason},
                      FailureCase{"ImageloaderPortHeld", &imageloader::kProfile,
                                  PortTrouble::kHeldByAnotherProgram, kHeldReason},
                      FailureCase{"PortwatchPortHeld", &portwatch::kProfile,
                                  PortTrouble::kHeldByAnotherProgram, kHeldReason}),
    testsupport::CaseName());

// What the start-up found wrong on its way to the port, such as a settings
// file it could not use, is told as the program's own lines before the
// port's own, and never reaches the device.
TEST_F(FormTest, TellsTheStartUpsNotesFirstAsItsOwnLines) {
  const QStringList notes{
      QStringLiteral("cannot use the settings file /home/a/bench-tools.conf: permission denied"),
      QStringLiteral(
          "cannot use the settings file /etc/xdg/bench-tools.conf: not text: not UTF-8")};
  MakeForm(imageloader::kProfile, QStringLiteral("/dev/korvel-no-such-port"), notes);

  EXPECT_EQ(Status(), "Error: could not connect");
  const QStringList lines = Console().PlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5) << Console().PlainText().toStdString();
  EXPECT_EQ(lines.mid(1, 2), notes);
  EXPECT_TRUE(lines[3].startsWith(QLatin1String("cannot open /dev/korvel-no-such-port: ")))
      << lines[3].toStdString();
  for (int line = 1; line <= 3; ++line) EXPECT_TRUE(Console().IsLocalLine(line)) << line;
  EXPECT_TRUE(ShowsLocalColour(Console()));
}

// The adapter pulled and plugged back, under a name that follows whichever
// device is plugged in, as a udev link does.
class ReplugTest : public FormTest,
                   public ::testing::WithParamInterface<const control::VariantProfile*> {
 protected:
  // Null takes the name away, so an open by that name finds nothing; the window keeps the same
  // path throughout and only what stands behind it changes.
  void PointAt(const testsupport::PtyDevice* target) {
    if (target != nullptr) {
      port_name_.PointAt(*target);
    } else {
      port_name_.Remove();
    }
  }

  testsupport::PortName port_name_;
  // Members are initialised in the order of their declaration, so this one must stay below
  // port_name_, which it reads.
  QString link_ = port_name_.Path();
};

TEST_P(ReplugTest, SaysSoAtTheLossAndAtTheReturnAndKeepsTheArmedDialogue) {
  PointAt(&device_);
  TForm1& form = MakeForm(*GetParam(), link_);
  ASSERT_EQ(Status(), "Connected, Press reset key");
  Button("Connect").click();
  ASSERT_TRUE(form.Link().Active);

  device_.Vanish();
  PointAt(nullptr);
  // Until the window has noticed the loss it still shows the earlier status, and the wait for
  // "Connected" further down could pass without any reconnect.
  ASSERT_TRUE(WaitForStatus("Error: could not connect"));
  EXPECT_EQ(form.BeepCount(), 1);

  testsupport::PtyDevice replugged;
  PointAt(&replugged);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_TRUE(form.Link().Active);
  EXPECT_FALSE(Button("Connect").isEnabled());
  Console().setFocus();
  QTest::keyClicks(&Console(), "x");
  ASSERT_TRUE(replugged.WaitForReceived(1));
  EXPECT_EQ(replugged.Received(), "x");
}

// link_ names nothing when the window is made, so it starts in the failed state and has to get out
// of it by its own retries, without a click or a second beep.
TEST_P(ReplugTest, ConnectsOnceTheDeviceIsPluggedInAfterStartUp) {
  TForm1& form = MakeForm(*GetParam(), link_);
  ASSERT_EQ(Status(), "Error: could not connect");
  EXPECT_EQ(form.BeepCount(), 1);
  PointAt(&device_);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));
  EXPECT_EQ(form.BeepCount(), 1);
}

// The loss and the return are told in the console as the program's own lines,
// which the capture log never holds.
TEST_F(ReplugTest, TellsTheLossAndTheReturnInTheConsoleNotInTheCapture) {
  PointAt(&device_);
  // A TEST_F on this fixture is given no parameter, and GetParam() would abort there, so the
  // profile is named outright.
  MakeForm(portwatch::kProfile, link_);
  Button("btnOpenFile").click();
  device_.Write("before\r");
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains(QLatin1String("before")); }));

  device_.Vanish();
  PointAt(nullptr);
  ASSERT_TRUE(WaitForStatus("Error: could not connect"));
  testsupport::PtyDevice replugged;
  PointAt(&replugged);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));
  replugged.Write("after\r");
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains(QLatin1String("after")); }));

  const QStringList lines = Console().PlainText().split(QLatin1Char('\n'));
  const QStringList expected{
      QString(),
      QStringLiteral("before"),
      QStringLiteral("lost %1; trying to open it again every second").arg(link_),
      QStringLiteral("%1 is open again").arg(link_),
      QStringLiteral("after"),
      QString()};
  EXPECT_EQ(lines, expected);
  for (int line = 0; line < lines.size(); ++line) {
    EXPECT_EQ(Console().IsLocalLine(line), line == 2 || line == 3) << line;
  }
  Button("btnCloseFile").click();
  // The device ended its lines with a bare CR, while the log holds CR LF; the two local lines
  // between them are absent.
  EXPECT_EQ(ReadFile("ghc"), "before\r\nafter\r\n");
  EXPECT_EQ(replugged.Received(), "");
}

TEST_F(ReplugTest, TheFirstDownloadPromptAfterTheReturnSendsTheWholeImage) {
  WriteFile("os.hex.tmp", "S1050000AABB95\nS9030000FC\n");
  PointAt(&device_);
  MakeForm(portwatch::kProfile, link_);
  Button("Connect").click();
  device_.Write("Erase started\r\nErase OKAY\r\n");
  ASSERT_TRUE(WaitForStatus("Download start"));

  device_.Vanish();
  PointAt(nullptr);
  ASSERT_TRUE(WaitForStatus("Error: could not connect"));
  testsupport::PtyDevice replugged;
  PointAt(&replugged);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));

  // Has to exist before the prompt is written: the completion box opens inside the wait below, and
  // that wait cannot return until something closes the box.
  ModalDriver operator_answers;
  replugged.Write("Download Now\r\n");
  ASSERT_TRUE(WaitFor([&] { return Button("Connect").isEnabled(); }));
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "Transfer Compelete");
  // Only the image goes to the new device; the erase command and the "L" were answers to the first
  // one and are not repeated.
  EXPECT_EQ(replugged.Received(), WireForm("S1050000AABB95") + WireForm("S9030000FC"));
}

// Lost in the middle of a line, with "L" already sent: the new device's boot
// gets its own "L" and its image, and the unfinished line is not glued to the
// new boot's first line.
TEST_P(ReplugTest, TheNewBootRunsTheWholeRoadOnLinesOfItsOwn) {
  // The imageloader skips the file's first line and portwatch sends it, so only the former gets a
  // header to lose; both then put the same two records on the wire.
  const bool loader = GetParam() == &imageloader::kProfile;
  WriteFile(
      std::string(GetParam()->ImageFile),
      loader ? "S00600004844521B\nS1050000AABB95\nS9030000FC\n" : "S1050000AABB95\nS9030000FC\n");
  PointAt(&device_);
  TForm1& form = MakeForm(*GetParam(), link_);
  Button("Connect").click();
  device_.Write("Erase started\r\nErase OKAY\r\n");
  ASSERT_TRUE(WaitForStatus("Download start"));
  device_.Write("Download N");
  // Makes sure the half line has been read by the program before the loss; left unread it could
  // vanish with the device, and the test would prove nothing about dropping it.
  ASSERT_TRUE(WaitFor([&] { return device_.PendingForProgram() == 0; }));

  device_.Vanish();
  PointAt(nullptr);
  ASSERT_TRUE(WaitForStatus("Error: could not connect"));
  testsupport::PtyDevice replugged;
  PointAt(&replugged);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));

  ModalDriver operator_answers;
  replugged.Write("Korvel boot loader 2.1\r\nErase started\r\nErase OKAY\r\nDownload Now\r\n");
  ASSERT_TRUE(WaitFor([&] { return Button("Connect").isEnabled(); }));
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "Transfer Compelete");
  EXPECT_EQ(replugged.Received(), std::string(1, GetParam()->EraseCommand) + "L" +
                                      WireForm("S1050000AABB95") + WireForm("S9030000FC"));
  EXPECT_FALSE(form.Link().Active);
  // The unfinished "Download N" is dropped; the window's own lines of the
  // loss and the return stand between the two boots.
  if (loader) {
    // Only the imageloader is checked, since portwatch does not show the lines it answers while
    // armed. A glued line would read "Download NKorvel boot loader 2.1".
    EXPECT_TRUE(Console().PlainText().contains(
        QStringLiteral("\nErase OKAY\nlost %1; trying to open it again every second\n%1 is open "
                       "again\nKorvel boot loader 2.1\n")
            .arg(link_)))
        << Console().PlainText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Window, ReplugTest,
                         ::testing::Values(&imageloader::kProfile, &portwatch::kProfile),
                         [](const ::testing::TestParamInfo<const control::VariantProfile*>& row) {
                           // Profiles are told apart by address. A third one in the list would
                           // also be named Portwatch, and GoogleTest refuses duplicate names.
                           return row.param == &imageloader::kProfile ? std::string("Imageloader")
                                                                      : std::string("Portwatch");
                         });

}  // namespace
}  // namespace windowtest
