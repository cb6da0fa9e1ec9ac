#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

namespace windowtest {

// What a message box showed when it was answered.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString default_button;
};

// Plays the operator for modal windows (message boxes, the file dialog): a
// timer, alive inside their own event loop, hands each newly shown one to
// `answer`. The answer may wait on conditions itself; the box stays open
// until it closes it.
class ModalDriver : public QObject {
 public:
  using Answer = std::function<void(QWidget& modal)>;

  explicit ModalDriver(Answer answer = ClickDefaultButton);

  static void ClickDefaultButton(QWidget& modal);

  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  int ModalsAnswered() const { return answered_; }

 private:
  void Check();

  Answer answer_;
  QTimer timer_;
  std::vector<SeenBox> boxes_;
  int answered_ = 0;
};

}  // namespace windowtest
