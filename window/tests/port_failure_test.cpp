#include <gtest/gtest.h>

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

enum class PortTrouble { Missing, HeldByAnotherProgram };

struct FailureCase {
  const char* name;
  const control::VariantProfile* profile;
  PortTrouble trouble;

  friend void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }
};

class PortFailureTest : public FormTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortFailureTest, SaysSoBeepsAndKeepsWorkingLocally) {
  TCommPortDriver otherProgram;
  QString portDevice = QStringLiteral("/dev/korvel-no-such-port");
  if (GetParam().trouble == PortTrouble::HeldByAnotherProgram) {
    otherProgram.SetComPort(device.SlavePath());
    ASSERT_TRUE(otherProgram.OpenPort());
    portDevice = device.SlavePath();
  }
  ModalDriver noBoxExpected;
  TForm1& form = MakeForm(*GetParam().profile, portDevice);

  EXPECT_EQ(Status(), "Error: could not connect");
  EXPECT_EQ(form.BeepCount(), 1);
  EXPECT_TRUE(Button("Connect").isEnabled());

  Console().setFocus();
  QTest::keyClicks(&Console(), "hi");
  EXPECT_EQ(Console().toPlainText(), "hi\n");
  EXPECT_EQ(device.Received(), "");
  EXPECT_EQ(noBoxExpected.ModalsAnswered(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, PortFailureTest,
    ::testing::Values(
        FailureCase{"ImageloaderPortMissing", &imageloader::kProfile, PortTrouble::Missing},
        FailureCase{"ImageloaderPortHeld", &imageloader::kProfile,
                    PortTrouble::HeldByAnotherProgram},
        FailureCase{"PortwatchPortHeld", &portwatch::kProfile, PortTrouble::HeldByAnotherProgram}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
