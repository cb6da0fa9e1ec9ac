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
  bool openAfterEscape = false;
  bool openAfterCloseRequest = false;
  bool modal = false;
  Qt::WindowModality modality = Qt::NonModal;
  int offCentre = -1;
  QPushButton* defaultButton = nullptr;
};

TEST(InfoBoxTest, OnlyItsYesButtonClosesIt) {
  BoxState state;
  ModalDriver operatorAnswers([&](QWidget& modal) {
    auto& box = static_cast<QMessageBox&>(modal);
    state.modal = box.isModal();
    state.modality = box.windowModality();
    state.defaultButton = box.defaultButton();
    state.offCentre =
        (box.frameGeometry().center() - box.screen()->geometry().center()).manhattanLength();

    QTest::keyClick(box.defaultButton(), Qt::Key_Escape);
    QTest::keyClick(&box, Qt::Key_Escape);
    state.openAfterEscape = box.isVisible();
    box.close();
    state.openAfterCloseRequest = box.isVisible();

    QTest::keyClick(box.defaultButton(), Qt::Key_Return);
  });
  window::ShowInfoBox(nullptr, QStringLiteral("Transfer Compelete"));

  ASSERT_EQ(operatorAnswers.Boxes().size(), 1u);
  const SeenBox& seen = operatorAnswers.Boxes()[0];
  EXPECT_EQ(seen.title, "Information");
  EXPECT_EQ(seen.text, "Transfer Compelete");
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("&Yes")}));
  EXPECT_EQ(seen.defaultButton, "&Yes");
  EXPECT_NE(state.defaultButton, nullptr);
  EXPECT_TRUE(state.openAfterEscape);
  EXPECT_TRUE(state.openAfterCloseRequest);
  EXPECT_TRUE(state.modal);
  EXPECT_EQ(state.modality, Qt::ApplicationModal);
  EXPECT_LE(state.offCentre, 1);
}

TEST(InfoBoxTest, EnterOnTheBoxPressesYes) {
  ModalDriver operatorAnswers([](QWidget& box) { QTest::keyClick(&box, Qt::Key_Enter); });
  window::ShowInfoBox(nullptr, QStringLiteral("Can not erase!"));
  EXPECT_EQ(operatorAnswers.ModalsAnswered(), 1);
}

}  // namespace
}  // namespace windowtest
