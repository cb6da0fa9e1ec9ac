#pragma once

#include <QMessageBox>
#include <QString>

namespace window {

// The one box the programs report with: "Information", the information icon
// and a single default button "&Yes". Enter closes it; Escape and a close
// request do not, since there is nothing to cancel. Centred on the screen and
// modal to the whole application.
class TInfoBox : public QMessageBox {
  Q_OBJECT

 public:
  TInfoBox(QWidget* parent, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

// Shows the box and returns when the operator has closed it; the event loop,
// and with it the serial poll, runs meanwhile.
void ShowInfoBox(QWidget* parent, const QString& text);

}  // namespace window
