#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

struct ButtonCase {
  const char* name;
  const control::VariantProfile* profile;
  const char* button;
};

struct Key {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

// As on a Windows form: Return, the keypad's Enter and Space each press the
// focused button.
const std::vector<Key> kPressingKeys = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Space", Qt::Key_Space, Qt::NoModifier},
};

class ButtonKeysTest : public FormTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonKeysTest, EachKeyPressesTheFocusedButton) {
  // The file dialog that "File Open" brings up is cancelled.
  ModalDriver operator_answers([](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) dialog->reject();
  });
  for (const Key& key : kPressingKeys) {
    SCOPED_TRACE(key.name);
    TForm1& form = MakeForm(*GetParam().profile);
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QPushButton& button = Button(GetParam().button);
    button.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &button);
    QSignalSpy pressed(&button, &QPushButton::clicked);

    QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
    EXPECT_EQ(pressed.count(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ButtonKeysTest,
    ::testing::Values(
        ButtonCase{
            .name = "ImageloaderFileOpen", .profile = &imageloader::kProfile, .button = "Fopen"},
        ButtonCase{
            .name = "ImageloaderStart", .profile = &imageloader::kProfile, .button = "Connect"},
        ButtonCase{.name = "ImageloaderQuit", .profile = &imageloader::kProfile, .button = "Quit"},
        ButtonCase{.name = "PortwatchStart", .profile = &portwatch::kProfile, .button = "Connect"},
        ButtonCase{.name = "PortwatchQuit", .profile = &portwatch::kProfile, .button = "Quit"},
        ButtonCase{
            .name = "PortwatchOpenFile", .profile = &portwatch::kProfile, .button = "btnOpenFile"},
        ButtonCase{.name = "PortwatchCloseFile",
                   .profile = &portwatch::kProfile,
                   .button = "btnCloseFile"}),
    testsupport::CaseName());

class ConsoleKeysTest : public FormTest {};

// Return on Start arms the dialogue and hands the keyboard to the console,
// where the next Return goes to the device as CR and presses nothing.
TEST_F(ConsoleKeysTest, TheConsoleKeepsEnterForTheDevice) {
  TForm1& form = MakeForm(portwatch::kProfile);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_EQ(QApplication::focusWidget(), &Button("Connect"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(form.Link().Active);
  ASSERT_EQ(QApplication::focusWidget(), &Console());

  QSignalSpy quit_pressed(&Button("Quit"), &QPushButton::clicked);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(device_.WaitForReceived(2));
  EXPECT_EQ(device_.Received(), "\r\r");
  EXPECT_EQ(quit_pressed.count(), 0);
  EXPECT_TRUE(form.isVisible());
}

class FocusMarkTest : public FormTest {};

// At launch the focused Start shows its focus mark before any key, as a
// Windows form opened from the keyboard does: it looks otherwise than with
// the focus elsewhere.
TEST_F(FocusMarkTest, StartShowsItsFocusAtLaunch) {
  TForm1& form = MakeForm(portwatch::kProfile);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QPushButton& start = Button("Connect");
  ASSERT_EQ(QApplication::focusWidget(), &start);
  const QImage focused = start.grab().toImage();

  Console().setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &Console());
  const QImage unfocused = start.grab().toImage();
  EXPECT_NE(focused, unfocused);
}

}  // namespace
}  // namespace windowtest
