#include "window/info_box.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpacerItem>

#include "window/desktop/screen_centring.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace window {

namespace {

// The title bar's icon, its close button and the space between and round
// them, in captions' heights: a minimise and a maximise button, which some
// window managers draw on every dialog, fit in it too.
constexpr int kCaptionButtonsRoom = 6;

// A box with a title, the system menu and the close button alone.
constexpr Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                      Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

int TitleFrameWidth(const QString& title) {
  // Windows names the caption font; on X11 the window manager's own is
  // unknown, and the application's font, made bold, is as wide as the common
  // ones or wider.
  QFont caption = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  caption.setBold(true);
  const QFontMetrics metrics(caption);
  return metrics.horizontalAdvance(title) + kCaptionButtonsRoom * metrics.height();
}

TInfoBox::TInfoBox(QWidget* parent, const QString& text) : QMessageBox(parent) {
  setWindowFlags(kBoxFlags);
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

void TInfoBox::showEvent(QShowEvent* event) {
  // QMessageBox takes its width from its layout as it shows: a row as wide
  // as the frame needs for the title makes it that wide at least.
  if (!title_room_made_) {
    title_room_made_ = true;
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
      grid->addItem(new QSpacerItem(TitleFrameWidth(windowTitle()), 0, QSizePolicy::Fixed,
                                    QSizePolicy::Minimum),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  QMessageBox::showEvent(event);
#ifdef Q_OS_WIN
  // Before the box maps: no sizing border and no minimise or maximise box,
  // as a Windows message box has; what Qt gives a dialog may have them.
  const auto handle = reinterpret_cast<HWND>(winId());
  const LONG_PTR style = ::GetWindowLongPtrW(handle, GWL_STYLE);
  const LONG_PTR fixed =
      style & ~static_cast<LONG_PTR>(WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  if (fixed != style) {
    ::SetWindowLongPtrW(handle, GWL_STYLE, fixed);
    ::SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
#endif
}

void ShowInfoBox(QWidget* parent, const QString& text) {
  TInfoBox box(parent, text);
  box.exec();
}

}  // namespace window
