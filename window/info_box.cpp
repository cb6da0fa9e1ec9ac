/*
 * Runs a one-button message box in a nested event loop, dropping the cancel key and close requests
 * before QMessageBox can act on them, which leaves the Yes button as the operator's way out.
 */
#include "window/info_box.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "window/desktop/screen_centring.h"

namespace window {

TInfoBox::TInfoBox(QWidget* parent, const QString& text) : QMessageBox(parent) {
  setWindowTitle(QStringLiteral("Information"));
  setIcon(QMessageBox::Information);
  setText(text);
  QPushButton* yes = addButton(QMessageBox::Yes);
  yes->setText(QStringLiteral("&Yes"));
  setDefaultButton(yes);
  setWindowModality(Qt::ApplicationModal);
  new ScreenCentring(*this);
}

void TInfoBox::keyPressEvent(QKeyEvent* event) {
  // QMessageBox makes a lone button its escape button; this box has none.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QMessageBox::keyPressEvent(event);
}

void TInfoBox::closeEvent(QCloseEvent* event) {
  // An ignored close event keeps the window open, and close() then returns false.
  event->ignore();
}

void ShowInfoBox(QWidget* parent, const QString& text) {
  TInfoBox box(parent, text);
  box.exec();
}

}  // namespace window
