#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "commport/comm_port_driver.h"
#include "control/variant_profile.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

enum class PortTrouble { kMissing, kHeldByAnotherProgram };

struct FailureCase {
  const char* name;
  const control::VariantProfile* profile;
  PortTrouble trouble;

  friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class PortFailureTest : public FormTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortFailureTest, SaysSoBeepsAndKeepsWorkingLocally) {
  TCommPortDriver other_program;
  QString port_device = QStringLiteral("/dev/korvel-no-such-port");
  if (GetParam().trouble == PortTrouble::kHeldByAnotherProgram) {
    other_program.SetComPort(device_.PortPath());
    ASSERT_TRUE(other_program.OpenPort());
    port_device = device_.PortPath();
  }
  ModalDriver no_box_expected;
  TForm1& form = MakeForm(*GetParam().profile, port_device);

  EXPECT_EQ(Status(), "Error: could not connect");
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_TRUE(Button("Connect").isEnabled());

  Console().setFocus();
  QTest::keyClicks(&Console(), "hi");
  EXPECT_EQ(Console().PlainText(), "hi\n");
  EXPECT_EQ(device_.Received(), "");
  EXPECT_EQ(no_box_expected.ModalsAnswered(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, PortFailureTest,
    ::testing::Values(
        FailureCase{"ImageloaderPortMissing", &imageloader::kProfile, PortTrouble::kMissing},
        FailureCase{"ImageloaderPortHeld", &imageloader::kProfile,
                    PortTrouble::kHeldByAnotherProgram},
        FailureCase{"PortwatchPortHeld", &portwatch::kProfile, PortTrouble::kHeldByAnotherProgram}),
    testsupport::CaseName());

// The adapter pulled and plugged back, under a name that follows whichever
// device is plugged in, as a udev link does.
class ReplugTest : public FormTest,
                   public ::testing::WithParamInterface<const control::VariantProfile*> {
 protected:
  void PointAt(const testsupport::PtyDevice* target) {
    QFile::remove(link_);
    if (target != nullptr) {
      ASSERT_TRUE(QFile::link(target->SlavePath(), link_));
    }
  }

  QTemporaryDir folder_;
  QString link_ = folder_.filePath(QStringLiteral("com1"));
};

TEST_P(ReplugTest, SaysSoAtTheLossAndAtTheReturnAndKeepsTheArmedDialogue) {
  PointAt(&device_);
  TForm1& form = MakeForm(*GetParam(), link_);
  ASSERT_EQ(Status(), "Connected, Press reset key");
  Button("Connect").click();
  ASSERT_TRUE(form.Link().Active);

  device_.Vanish();
  PointAt(nullptr);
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

TEST_P(ReplugTest, ConnectsOnceTheDeviceIsPluggedInAfterStartUp) {
  TForm1& form = MakeForm(*GetParam(), link_);
  ASSERT_EQ(Status(), "Error: could not connect");
  EXPECT_EQ(form.BeepCount(), 1);
  PointAt(&device_);
  ASSERT_TRUE(WaitForStatus("Connected, Press reset key"));
  EXPECT_EQ(form.BeepCount(), 1);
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

  ModalDriver operator_answers;
  replugged.Write("Download Now\r\n");
  ASSERT_TRUE(WaitFor([&] { return Button("Connect").isEnabled(); }));
  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  EXPECT_EQ(operator_answers.Boxes()[0].text, "Transfer Compelete");
  EXPECT_EQ(replugged.Received(), WireForm("S1050000AABB95") + WireForm("S9030000FC"));
}

// Lost in the middle of a line, with "L" already sent: the new device's boot
// gets its own "L" and its image, and the unfinished line is not glued to the
// new boot's first line.
TEST_P(ReplugTest, TheNewBootRunsTheWholeRoadOnLinesOfItsOwn) {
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
  if (loader) {
    EXPECT_TRUE(Console().PlainText().contains("\nErase OKAY\nKorvel boot loader 2.1\n"))
        << Console().PlainText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Window, ReplugTest,
                         ::testing::Values(&imageloader::kProfile, &portwatch::kProfile),
                         [](const ::testing::TestParamInfo<const control::VariantProfile*>& row) {
                           return row.param == &imageloader::kProfile ? std::string("Imageloader")
                                                                      : std::string("Portwatch");
                         });

}  // namespace
}  // namespace windowtest
