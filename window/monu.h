#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string_view>

#include "commport/comm_port_driver.h"
#include "control/device_control.h"
#include "control/link_state.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"
#include "window/desktop/window_manager_close.h"

class QFileDialog;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
namespace window {
class TConsoleMemo;
class TStatusLine;
}  // namespace window

// The main window of both programs; the profile picks the variant's controls.
// Opens `port_device` as its serial port when created, after telling the
// operator each of `start_up_notes` (what the start-up found wrong on the
// way, such as a settings file it could not use) as its other local lines.
class TForm1 : public QWidget, public control::WindowOps {
  Q_OBJECT

 public:
  TForm1(const control::VariantProfile& profile, const QString& port_device,
         const QStringList& start_up_notes = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  void AppendConsoleLine(std::string_view line) override;
  int ConsoleLineCount() override;
  void ClearConsole() override;
  void RepaintConsole() override;
  void FocusConsole() override;
  void SetStatusText(std::string_view text) override;
  void StepProgress() override;
  void EnableStartButton(bool enabled) override;
  void EnableOpenFileButton(bool enabled) override;
  void Beep() override;
  void ShowInfoBox(std::string_view text) override;

  // The image the next transfer reads, as "File Open" picks it: the link's
  // file name and the caption.
  void OpenImageFile(const QString& path);

  const control::LinkState& Link() const { return link_; }
  // Beeps sounded so far; the beep itself cannot be heard by a test.
  int BeepCount() const { return beep_count_; }

 private:
  // The labels whose text is fitted to their place: the fonts they are
  // fitted from, and the pixel sizes found.
  struct LabelFonts;
  struct LabelSizes;
  static LabelFonts GivenLabelFonts(control::Program program, const QFont& form_font);
  static LabelSizes FitLabelSizes(control::Program program, const LabelFonts& given);
  void SetLabelFonts(LabelFonts given, const LabelSizes& sizes);
  void CreateImageLoaderControls();
  void CreatePortWatchControls();
  void CreateSharedControls();
  void CreateOpenDialog();
  void SetTabOrder();

  void FormCreate(const QStringList& start_up_notes);
  void SetupPort();
  void ConnectClick();
  void QuitClick();
  void FopenClick();
  void btnOpenFileClick();
  void btnCloseFileClick();
  void RxMemoKeyPress(const QString& characters);
  void CommPortDriverReceiveData(const QByteArray& chunk);
  void CommPortDriverPortLost();
  void CommPortDriverPortOpened();
  void CommPortDriverOpenFailed(const commport::OpenFailure& failure);
  void TellOperator(const QString& text);

  const control::VariantProfile& profile_;
  const QString port_device_;
  control::LinkState link_;
  TCommPortDriver CommPortDriver;
  control::DeviceControl control_;
  window::WindowManagerClose window_manager_close_{*this, [this] { QuitClick(); }};
  int beep_count_ = 0;
  // When the progress bar last painted itself during a transfer.
  QElapsedTimer progress_painted_;

  // Controls, by their designer names; those a variant lacks stay null.
  QPushButton* Fopen = nullptr;
  QPushButton* Connect = nullptr;
  QPushButton* Quit = nullptr;
  QPushButton* btnOpenFile = nullptr;
  QPushButton* btnCloseFile = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  window::TStatusLine* lblMessage = nullptr;
  QProgressBar* pBar1 = nullptr;
  QFrame* Panel1 = nullptr;
  window::TConsoleMemo* RxMemo = nullptr;
  QFileDialog* OpenDialog1 = nullptr;
};
