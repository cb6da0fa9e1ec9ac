/*
 * Polls every 5 ms for the active modal widget, marks it so that it is answered once, copies what
 * a message box shows into a record, and then hands the widget to the answer callback.
 */
#include "window/tests/modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

namespace windowtest {

namespace {
constexpr char kAnswered[] = "answeredByTest";
}

ModalDriver::ModalDriver(Answer answer) : answer_(std::move(answer)) {
  connect(&timer_, &QTimer::timeout, this, &ModalDriver::Check);
  timer_.start(5);
}

void ModalDriver::ClickDefaultButton(QWidget& modal) {
  if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
    if (button != nullptr) button->click();
  }
}

void ModalDriver::Check() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible() || modal->property(kAnswered).toBool()) return;
  // Marked before the answer runs: an answer that waits runs the event loop, so the timer fires
  // again and would otherwise count and answer the same box twice.
  modal->setProperty(kAnswered, true);
  ++answered_;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, {}};
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    if (box->defaultButton() != nullptr) seen.default_button = box->defaultButton()->text();
    boxes_.push_back(seen);
  }
  answer_(*modal);
}

}  // namespace windowtest
