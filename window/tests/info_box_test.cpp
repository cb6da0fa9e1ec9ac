/*
 * Checks that the information box closes by its Yes button alone, and how it looks. ShowInfoBox
 * returns only when the box is closed, so a ModalDriver callback tries the keys and notes the
 * box's state in BoxState, and the expectations follow afterwards.
 */
#include "window/info_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "window/tests/modal_driver.h"

namespace windowtest {
namespace {

struct BoxState {
  bool open_after_escape = false;
  bool open_after_close_request = false;
  bool modal = false;
  Qt::WindowModality modality = Qt::NonModal;
  int off_centre = -1;
  QPushButton* default_button = nullptr;
};

TEST(InfoBoxTest, OnlyItsYesButtonClosesIt) {
  BoxState state;
  ModalDriver operator_answers([&](QWidget& modal) {
    auto& box = static_cast<QMessageBox&>(modal);
    state.modal = box.isModal();
    state.modality = box.windowModality();
    state.default_button = box.defaultButton();
    state.off_centre =
        (box.frameGeometry().center() - box.screen()->geometry().center()).manhattanLength();

    // Escape goes to the button, which has the keyboard focus in normal use, and then to the box
    // itself, so that neither way closes it.
    QTest::keyClick(box.defaultButton(), Qt::Key_Escape);
    QTest::keyClick(&box, Qt::Key_Escape);
    state.open_after_escape = box.isVisible();
    box.close();
    state.open_after_close_request = box.isVisible();

    // This press has to close the box, or ShowInfoBox would not return.
    QTest::keyClick(box.defaultButton(), Qt::Key_Return);
  });
  window::ShowInfoBox(nullptr, QStringLiteral("Transfer Compelete"));

  ASSERT_EQ(operator_answers.Boxes().size(), 1u);
  const SeenBox& seen = operator_answers.Boxes()[0];
  EXPECT_EQ(seen.title, "Information");
  EXPECT_EQ(seen.text, "Transfer Compelete");
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("&Yes")}));
  EXPECT_EQ(seen.default_button, "&Yes");
  EXPECT_NE(state.default_button, nullptr);
  EXPECT_TRUE(state.open_after_escape);
  EXPECT_TRUE(state.open_after_close_request);
  EXPECT_TRUE(state.modal);
  EXPECT_EQ(state.modality, Qt::ApplicationModal);
  // One pixel is allowed because the centre of an even-sized rectangle is rounded to a whole
  // pixel.
  EXPECT_LE(state.off_centre, 1);
}

TEST(InfoBoxTest, EnterOnTheBoxPressesYes) {
  // The key goes to the box and not to the button, so the box must pass it on to its default
  // button.
  ModalDriver operator_answers([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Enter); });
  window::ShowInfoBox(nullptr, QStringLiteral("Can not erase!"));
  EXPECT_EQ(operator_answers.ModalsAnswered(), 1);
}

}  // namespace
}  // namespace windowtest
