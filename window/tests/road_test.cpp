/*
 * Plays the boot loader's side of a whole session through a pseudo-terminal and checks the
 * window's answers, status, console, capture file and completion box. The exchange goes in step:
 * the test writes a line, waits for the status it causes and only then goes on, so the bytes
 * received so far can be compared along the way. Two roads run similar images through different
 * profiles, and two shorter tests cover a log that cannot be created and quitting. ModalDriver
 * answers the boxes from inside their own event loops while the device goes on writing.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <string>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

constexpr std::string_view kHeader = "S00600004844521B";
// The last byte of a record is a checksum, the ones' complement of the low byte of the sum of the
// others. Here 05 + 00 + 00 + AA + BB = 16A, whose low byte 6A inverts to 95.
constexpr std::string_view kData1 = "S1050000AABB95";
constexpr std::string_view kData2 = "S1050002CCDD4F";
constexpr std::string_view kEnd = "S9030000FC";
// Stands after the end record to tell the profiles apart: the imageloader stops before it,
// portwatch sends it.
constexpr std::string_view kAfterEnd = "S1050004EEFF09";

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text.append(line).append("\n");
  return text;
}

class RoadTest : public FormTest {};

TEST_F(RoadTest, ImageloaderAnswersTheLoaderAndSendsTheLogo) {
  WriteFile("logo.hex", Lines({kHeader, kData1, kData2, kEnd, kAfterEnd}));
  TForm1& form = MakeForm(imageloader::kProfile);
  EXPECT_EQ(Status(), "Connected, Press reset key");
  QPushButton& start = Button("Connect");

  start.click();
  EXPECT_FALSE(start.isEnabled());

  device_.Write("Korvel boot loader\r\nErase started\r\n");
  ASSERT_TRUE(WaitForStatus("Erase start !"));
  EXPECT_TRUE(HasReceived(device_, "X"));

  device_.Write("Erase OKAY\r\n");
  ASSERT_TRUE(WaitForStatus("Download start"));
  EXPECT_TRUE(HasReceived(device_, "XL"));

  // -1 cannot be taken for the expected 0 should the box never open. Declared before the driver,
  // both variables outlive the lambda that refers to them.
  int progress_during_box = -1;
  bool answered_while_box_open = false;
  ModalDriver operator_answers([&](QWidget& box) {
    // The loader goes on printing while the completion box is up; the poll
    // keeps delivering and the dialogue is still armed.
    device_.Write("Program complete\r\n");
    answered_while_box_open = WaitForStatus("Programming complete");
    progress_during_box = Progress();
    ModalDriver::ClickDefaultButton(box);
  });
  device_.Write("Now send the image\r\n");
  ASSERT_TRUE(WaitFor([&] { return start.isEnabled(); }));

  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "Transfer Compelete");
  EXPECT_EQ(operator_answers.Boxes()[0].title, "Information");
  EXPECT_TRUE(answered_while_box_open);
  EXPECT_EQ(Status(), "Programming complete");
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_FALSE(form.Link().Active);
  // From the second line up to the end record, nothing after it.
  EXPECT_TRUE(HasReceived(device_, "XL" + WireForm(kData1) + WireForm(kData2) + WireForm(kEnd)));
  // Fewer than 200 lines never move the bar.
  EXPECT_EQ(progress_during_box, 0);
  // Unlike portwatch, the imageloader shows the lines it answers, so the whole dialogue is here,
  // with the line written during the box last.
  EXPECT_EQ(Console().PlainText(),
            "\nKorvel boot loader\nErase started\nErase OKAY\nNow send the image\n"
            "Program complete\n");
}

TEST_F(RoadTest, PortwatchAnswersUnseenAndLogsWhatItShows) {
  WriteFile("os.hex.tmp", Lines({kData1, kEnd, kAfterEnd}));
  TForm1& form = MakeForm(portwatch::kProfile);
  QPushButton& open_file = Button("btnOpenFile");
  QPushButton& start = Button("Connect");

  open_file.click();
  EXPECT_TRUE(form.Link().Logging);
  EXPECT_FALSE(open_file.isEnabled());
  device_.Write("Korvel boot loader\r\n");
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains("Korvel boot loader"); }));

  // Arming comes only after the banner is shown, since portwatch keeps the lines it answers off
  // the console.
  start.click();
  device_.Write("Erase started\r\n");
  ASSERT_TRUE(WaitForStatus("Erase start !"));
  device_.Write("Erase OKAY\r\n");
  ASSERT_TRUE(WaitForStatus("Download start"));
  EXPECT_TRUE(HasReceived(device_, "EL"));

  int progress_during_box = -1;
  bool answered_while_box_open = false;
  ModalDriver operator_answers([&](QWidget& box) {
    device_.Write("Program complete\r\n");
    answered_while_box_open = WaitForStatus("Programming complete");
    progress_during_box = Progress();
    ModalDriver::ClickDefaultButton(box);
  });
  device_.Write("Now send the image\r\n");
  ASSERT_TRUE(WaitFor([&] { return start.isEnabled(); }));

  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "Transfer Compelete");
  EXPECT_TRUE(answered_while_box_open);
  EXPECT_EQ(form.BeepCount(), 1);
  // Every line, the first and those after the end record included.
  EXPECT_TRUE(HasReceived(device_, "EL" + WireForm(kData1) + WireForm(kEnd) + WireForm(kAfterEnd)));
  // A file under 100 bytes steps the bar at every character, and once more.
  EXPECT_EQ(progress_during_box, 45);

  device_.Write("back to the terminal\r\n");
  ASSERT_TRUE(WaitFor([&] { return Console().PlainText().contains("back to the terminal"); }));
  Button("btnCloseFile").click();
  EXPECT_FALSE(form.Link().Logging);
  EXPECT_TRUE(open_file.isEnabled());

  // Lines answered while armed were neither shown nor logged.
  EXPECT_EQ(Console().PlainText(), "\nKorvel boot loader\nback to the terminal\n");
  EXPECT_EQ(ReadFile("ghc"), "Korvel boot loader\r\nback to the terminal\r\n");
}

TEST_F(RoadTest, CaptureLogThatCannotBeCreatedIsReportedWhileLinesGoOnArriving) {
  // A directory under the log's name makes creating the file fail whatever the user's rights,
  // which a write-protected folder would not do for root.
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("ghc")));
  TForm1& form = MakeForm(portwatch::kProfile);

  bool shown_while_box_open = false;
  ModalDriver operator_answers([&](QWidget& box) {
    device_.Write("still talking\r\n");
    shown_while_box_open = WaitFor([&] { return Console().PlainText().contains("still talking"); });
    ModalDriver::ClickDefaultButton(box);
  });
  Button("btnOpenFile").click();

  // No wait is needed: the click returns only once the box has been closed.
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "output:FILE open Error");
  EXPECT_TRUE(shown_while_box_open);
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_FALSE(form.Link().Logging);
  EXPECT_TRUE(Button("btnOpenFile").isEnabled());
}

TEST_F(RoadTest, QuitClosesThePortAndTheWindow) {
  TForm1& form = MakeForm(imageloader::kProfile);
  Button("Quit").click();
  EXPECT_FALSE(form.isVisible());
  QTest::keyClicks(&Console(), "a");
  EXPECT_EQ(device_.Received(), "");

  // The exit stands until the application's loop runs, and would end every
  // later box in this process at once: run the loop out here.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  // Only the exit queued above makes this return, as closing windows does not end the loop in
  // these tests.
  QCoreApplication::exec();
}

}  // namespace
}  // namespace windowtest
