#pragma once

#include <QMessageBox>
#include <QString>

namespace window {

// The one box the programs report with: "Information", the information icon
// and a single default button "&Yes". Enter closes it; Escape and a close
// request do not, since there is nothing to cancel. Centred on the screen and
// modal to the whole application. Its frame has the close button alone, and
// it is wide enough for the frame to show the whole title, as a Windows
// message box makes itself.
class TInfoBox : public QMessageBox {
  Q_OBJECT

 public:
  TInfoBox(QWidget* parent, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool title_room_made_ = false;
};

// The width a window's frame needs to show `title` whole: the caption in
// the title bar's font, bold as window managers draw it, with room for the
// frame's icon, its buttons and margins.
int TitleFrameWidth(const QString& title);

// Shows the box and returns when the operator has closed it; the event loop,
// and with it the serial poll, runs meanwhile.
void ShowInfoBox(QWidget* parent, const QString& text);

}  // namespace window
