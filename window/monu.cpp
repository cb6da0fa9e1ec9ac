#include "window/monu.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <cstdio>
#include <future>
#include <string>

#include "window/console/console_memo.h"
#include "window/cp949/cp949.h"
#include "window/desktop/screen_centring.h"
#include "window/file_name_part.h"
#include "window/form_fonts.h"
#include "window/info_box.h"
#include "window/status_line.h"

namespace {

constexpr int kClientWidth = 650;
constexpr int kClientHeight = 497;
// A transfer runs without the loop, so the progress bar paints itself on each
// step; faster than this the eye sees no difference and the line waits.
constexpr qint64 kProgressPaintIntervalMs = 40;

const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kTeal(0, 128, 128);
const QColor kBlue(0, 0, 255);

// A fixed single border with the system menu and the minimise box only. On
// Windows the fixed dialog frame is one the operator cannot drag to a new
// size; the X11 window managers read the fixed size from the size hints.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QRect& place) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(place);
  // Enter and Return press the focused button, as on a Windows form; Space
  // still does.
  button->setAutoDefault(true);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The labels whose text is fitted to their box, and their places.
const QString kKorvelText = QStringLiteral("Korvel");
const QString kLogoText = QStringLiteral("LOGO");
const QString kOutputMessageText = QStringLiteral("Output Message");
constexpr QRect kImageLoaderKorvelPlace(480, 8, 111, 56);
constexpr QRect kImageLoaderLogoPlace(468, 64, 140, 56);
constexpr QRect kPortWatchKorvelPlace(440, 16, 196, 96);
constexpr QRect kOutputMessagePlace(16, 80, 98, 13);

// Where the labels are fitted. With fontconfig and FreeType, Qt renders text
// on any thread. The Windows build brought down the form's tests under wine
// when a second thread rendered text, so there the fitting runs on the
// form's own thread when its result is asked for.
#ifdef Q_OS_WIN
constexpr std::launch kFittingLaunch = std::launch::deferred;
#else
constexpr std::launch kFittingLaunch = std::launch::async;
#endif

// Labels keep their place and size; their text shrinks from the size given,
// if need be, to show whole, as a font other than the one asked for may be
// wider or taller. A label has no frame or margin: its text has the whole
// place.
int FittedSize(const QFont& given, const QString& text, const QRect& place) {
  return window::FittingFont(given, text, place.size()).pixelSize();
}

void FitText(QLabel* label, const QFont& given) {
  label->setFont(window::FittingFont(given, label->text(), label->contentsRect().size()));
}

void Colour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

// One line on the terminal, after the program's name.
void TellTerminal(const QString& text) {
  const QByteArray line = (QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                           QStringLiteral(": ") + text + QLatin1Char('\n'))
                              .toLocal8Bit();
  std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// The main window is a frame named by its caption, where a plain widget
// would be a filler with no name; the status line is a status bar.
QAccessibleInterface* FormAccessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(TForm1::staticMetaObject.className())) {
    return new QAccessibleWidget(qobject_cast<QWidget*>(object), QAccessible::Window);
  }
  return window::StatusLineAccessible::Create(class_name, object);
}

// Before the first form is made: Qt keeps the first interface it hands out
// for a widget.
void InstallFormAccessibility() {
  static const bool kInstalled = [] {
    QAccessible::installFactory(FormAccessible);
    return true;
  }();
  (void)kInstalled;
}

// A form is made once the factory is in.
Qt::WindowFlags FormFlags() {
  InstallFormAccessibility();
  return kWindowFlags;
}

}  // namespace

// Each label is fitted from the font it is given: its own where it has one,
// resolved against the form's as a label's own font is.
struct TForm1::LabelFonts {
  QFont korvel;
  QFont logo;
  QFont output_message;
};

struct TForm1::LabelSizes {
  int korvel = 0;
  int logo = 0;
  int output_message = 0;
};

TForm1::TForm1(const control::VariantProfile& profile, const QString& port_device,
               const QStringList& start_up_notes, QWidget* parent)
    : QWidget(parent, FormFlags()),
      profile_(profile),
      port_device_(port_device),
      control_(profile, link_, CommPortDriver, *this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(
      QString::fromUtf8(profile.Caption.data(), static_cast<qsizetype>(profile.Caption.size())));
  setFixedSize(kClientWidth, kClientHeight);
  setFont(window::WindowFont());
  // The focus shows where it is from the start, as on Windows when a window
  // opens from the keyboard, not only after the first Tab.
  setAttribute(Qt::WA_KeyboardFocusChange);
  new window::ScreenCentring(*this);

  // Fitting renders each label's text at every size tried, which takes a
  // while: it runs on a thread of its own (kFittingLaunch), with fonts of its
  // own (a QFont is used by one thread at a time), while the controls are
  // made and the port is opened. The labels take their sizes before the form
  // is shown.
  std::future<LabelSizes> fitting = std::async(kFittingLaunch, FitLabelSizes, profile.Program,
                                               GivenLabelFonts(profile.Program, font()));
  switch (profile.Program) {
    case control::Program::kImageLoader:
      CreateImageLoaderControls();
      break;
    case control::Program::kPortWatch:
      CreatePortWatchControls();
      break;
  }
  CreateSharedControls();
  SetTabOrder();

  connect(Connect, &QPushButton::clicked, this, &TForm1::ConnectClick);
  connect(Quit, &QPushButton::clicked, this, &TForm1::QuitClick);
  if (Fopen != nullptr) connect(Fopen, &QPushButton::clicked, this, &TForm1::FopenClick);
  if (btnOpenFile != nullptr) {
    connect(btnOpenFile, &QPushButton::clicked, this, &TForm1::btnOpenFileClick);
    connect(btnCloseFile, &QPushButton::clicked, this, &TForm1::btnCloseFileClick);
  }
  connect(RxMemo, &window::TConsoleMemo::CharactersTyped, this, &TForm1::RxMemoKeyPress);
  connect(&CommPortDriver, &TCommPortDriver::ReceiveData, this, &TForm1::CommPortDriverReceiveData);
  connect(&CommPortDriver, &TCommPortDriver::PortLost, this, &TForm1::CommPortDriverPortLost);
  connect(&CommPortDriver, &TCommPortDriver::PortOpened, this, &TForm1::CommPortDriverPortOpened);
  connect(&CommPortDriver, &TCommPortDriver::OpenFailed, this, &TForm1::CommPortDriverOpenFailed);

  FormCreate(start_up_notes);
  SetLabelFonts(GivenLabelFonts(profile.Program, font()), fitting.get());
}

TForm1::~TForm1() = default;

TForm1::LabelFonts TForm1::GivenLabelFonts(control::Program program, const QFont& form_font) {
  LabelFonts fonts;
  switch (program) {
    case control::Program::kImageLoader:
      fonts.korvel = window::ArialBold(48).resolve(form_font);
      fonts.logo = window::ArialBold(48).resolve(form_font);
      break;
    case control::Program::kPortWatch: {
      QFont big = window::WindowFont();
      big.setBold(true);
      big.setPixelSize(96);
      fonts.korvel = big.resolve(form_font);
      break;
    }
  }
  fonts.output_message = window::WindowFont();
  return fonts;
}

TForm1::LabelSizes TForm1::FitLabelSizes(control::Program program, const LabelFonts& given) {
  LabelSizes sizes;
  switch (program) {
    case control::Program::kImageLoader:
      sizes.korvel = FittedSize(given.korvel, kKorvelText, kImageLoaderKorvelPlace);
      sizes.logo = FittedSize(given.logo, kLogoText, kImageLoaderLogoPlace);
      break;
    case control::Program::kPortWatch:
      sizes.korvel = FittedSize(given.korvel, kKorvelText, kPortWatchKorvelPlace);
      break;
  }
  sizes.output_message = FittedSize(given.output_message, kOutputMessageText, kOutputMessagePlace);
  return sizes;
}

void TForm1::SetLabelFonts(LabelFonts given, const LabelSizes& sizes) {
  given.korvel.setPixelSize(sizes.korvel);
  given.output_message.setPixelSize(sizes.output_message);
  switch (profile_.Program) {
    case control::Program::kImageLoader:
      given.logo.setPixelSize(sizes.logo);
      Label3->setFont(given.korvel);
      Label2->setFont(given.logo);
      break;
    case control::Program::kPortWatch:
      Label2->setFont(given.korvel);
      break;
  }
  Label1->setFont(given.output_message);
}

void TForm1::CreateImageLoaderControls() {
  Fopen = MakeButton(this, "Fopen", QStringLiteral("File Open"), {16, 16, 105, 49});
  Connect = MakeButton(this, "Connect", QStringLiteral("Start"), {144, 16, 105, 49});
  Quit = MakeButton(this, "Quit", QStringLiteral("Quit"), {272, 16, 105, 49});

  Label3 = MakeLabel(this, "Label3", kKorvelText, kImageLoaderKorvelPlace);
  Colour(Label3, kNavy);
  Label2 = MakeLabel(this, "Label2", kLogoText, kImageLoaderLogoPlace);
  Colour(Label2, kGreen);
}

void TForm1::CreatePortWatchControls() {
  Connect = MakeButton(this, "Connect", QStringLiteral("Start"), {16, 16, 105, 49});
  Quit = MakeButton(this, "Quit", QStringLiteral("Quit"), {136, 16, 105, 49});
  btnOpenFile = MakeButton(this, "btnOpenFile", QStringLiteral("Open File"), {304, 16, 97, 49});
  btnCloseFile = MakeButton(this, "btnCloseFile", QStringLiteral("Close File"), {304, 72, 97, 49});

  Label2 = MakeLabel(this, "Label2", kKorvelText, kPortWatchKorvelPlace);
  Colour(Label2, kTeal);
}

void TForm1::CreateSharedControls() {
  Label1 = MakeLabel(this, "Label1", kOutputMessageText, kOutputMessagePlace);
  lblMessage =
      new window::TStatusLine(QStringLiteral("Select port and Press 'Connect' button"), this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setGeometry(16, 104, 266, 13);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FitText(lblMessage, window::WindowFont());
  Colour(lblMessage, kBlue);

  pBar1 = new QProgressBar(this);
  pBar1->setObjectName(QStringLiteral("pBar1"));
  pBar1->setGeometry(1, 125, 647, 16);
  pBar1->setRange(0, 100);
  pBar1->setValue(0);
  pBar1->setTextVisible(false);
  pBar1->setAccessibleName(QStringLiteral("Progress"));

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 144, 649, 351);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);

  RxMemo = new window::TConsoleMemo(Panel1);
  RxMemo->setObjectName(QStringLiteral("RxMemo"));
  RxMemo->setGeometry(Panel1->contentsRect());
  // The memo starts with one empty line above the caret's row.
  RxMemo->SetPlainText(QStringLiteral("\n"));
  // Typed text shows as it went out: a character code page 949 lacks as the
  // "?" the device got.
  RxMemo->SetSentText([](const QString& typed) {
    const QByteArray sent = window::EncodeCp949(typed);
    return window::DecodeCp949(
        std::string_view(sent.constData(), static_cast<std::size_t>(sent.size())));
  });
}

void TForm1::SetTabOrder() {
  // The progress bar and the panel take no focus themselves; the console
  // stands where the panel does.
  switch (profile_.Program) {
    case control::Program::kImageLoader:
      setTabOrder(RxMemo, Fopen);
      setTabOrder(Fopen, Connect);
      setTabOrder(Connect, Quit);
      RxMemo->setFocus();
      break;
    case control::Program::kPortWatch:
      setTabOrder(Connect, Quit);
      setTabOrder(Quit, RxMemo);
      setTabOrder(RxMemo, btnOpenFile);
      setTabOrder(btnOpenFile, btnCloseFile);
      Connect->setFocus();
      break;
  }
}

void TForm1::FormCreate(const QStringList& start_up_notes) {
  link_.Active = false;
  link_.Logging = false;
  // Before the port's own lines: what chose the port comes first.
  for (const QString& note : start_up_notes) TellOperator(note);
  SetupPort();
  if (CommPortDriver.OpenPort()) {
    SetStatusText("Connected, Press reset key");
  } else {
    SetStatusText("Error: could not connect");
    Beep();
  }
  // The default of "File Open".
  if (profile_.Program == control::Program::kImageLoader) {
    link_.ImageFileName = std::string(profile_.ImageFile);
  }
}

void TForm1::SetupPort() {
  if (CommPortDriver.PortIsOpen()) CommPortDriver.ClosePort();
  CommPortDriver.SetComPort(port_device_);
  CommPortDriver.SetComPortSpeed(TCommPortDriver::kDefaultSpeed);
}

// The port is tried again every second. An armed dialogue stays armed, and
// the device's next boot once the port is back runs its whole road.
void TForm1::CommPortDriverPortLost() {
  control_.PortLost();
  SetStatusText("Error: could not connect");
  Beep();
  TellOperator(QStringLiteral("lost %1; trying to open it again every second").arg(port_device_));
}

void TForm1::CommPortDriverPortOpened() {
  SetStatusText("Connected, Press reset key");
  TellOperator(QStringLiteral("%1 is open again").arg(port_device_));
}

// The serial component tries the port again every second, whatever the
// failure; a port another program holds is taken once that program lets it
// go, and one a lock file keeps once someone removes it, as its line says.
void TForm1::CommPortDriverOpenFailed(const commport::OpenFailure& failure) {
  QString ending;
  switch (failure.kind) {
    case commport::OpenFailureKind::kHeldByAnotherProgram:
      ending = QStringLiteral("; it is taken once that program lets it go");
      break;
    case commport::OpenFailureKind::kBusy:
      break;
    case commport::OpenFailureKind::kNoSuchDevice:
    case commport::OpenFailureKind::kPermissionDenied:
    case commport::OpenFailureKind::kNotASerialDevice:
    case commport::OpenFailureKind::kOther:
      ending = QStringLiteral("; trying again every second");
      break;
  }
  TellOperator(commport::OpenFailureText(failure) + ending);
}

// The status line keeps its fixed texts; the why goes to the terminal, for
// whoever started the program from one, and into the console as a line of
// the program's own, for whoever started it from the menu. It is no device
// line: the dialogue never sees it, the capture log never holds it.
void TForm1::TellOperator(const QString& text) {
  TellTerminal(text);
  RxMemo->AddLocalLine(text);
  RxMemo->ShowAddedLines();
}

void TForm1::ConnectClick() {
  // Disabling the focused "Start" would hand the focus on to "Quit", where the
  // operator's next Space or Enter ends the program; the console takes it.
  FocusConsole();
  control_.StartDialogue();
}

// Also the window manager's close while a box shows: the program ends, and
// leaving the box's loop is part of that.
void TForm1::QuitClick() {
  CommPortDriver.ClosePort();
  close();
  QCoreApplication::exit(0);
}

void TForm1::CreateOpenDialog() {
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  // Each filter shows its label as given; the pattern that follows it is the
  // one applied, so that "All Files(*.*)" lists files without a dot too.
  OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1->setNameFilters(
      {QStringLiteral("HEX Files(*.hex) (*.hex)"), QStringLiteral("All Files(*.*) (*)")});
  OpenDialog1->setDirectory(QDir::current());
}

void TForm1::FopenClick() {
  // Made on first use: building Qt's file dialog would cost every start-up
  // a good part of the time to the window.
  if (OpenDialog1 == nullptr) CreateOpenDialog();
  if (OpenDialog1->exec() != QDialog::Accepted) return;
  const QStringList chosen = OpenDialog1->selectedFiles();
  if (chosen.isEmpty()) return;
  OpenImageFile(QDir::toNativeSeparators(chosen.first()));
}

void TForm1::OpenImageFile(const QString& path) {
  link_.ImageFileName = QFile::encodeName(path).toStdString();
  setWindowTitle(QStringLiteral("Monitoring: ") + window::FileNamePart(path));
}

void TForm1::btnOpenFileClick() {
  control_.OpenCaptureLog();
}

void TForm1::btnCloseFileClick() {
  control_.CloseCaptureLog();
}

void TForm1::RxMemoKeyPress(const QString& characters) {
  // One byte per send, as each keystroke's character would go out; a
  // character outside ASCII is two bytes in code page 949.
  for (const char byte : window::EncodeCp949(characters)) CommPortDriver.SendBytes(&byte, 1);
}

void TForm1::CommPortDriverReceiveData(const QByteArray& chunk) {
  control_.CommPortDriverReceiveData(chunk.constData(), static_cast<std::int32_t>(chunk.size()));
}

void TForm1::AppendConsoleLine(std::string_view line) {
  RxMemo->AddLine(window::DecodeCp949(line));
}

int TForm1::ConsoleLineCount() {
  return RxMemo->DisplayedRows();
}

void TForm1::ClearConsole() {
  RxMemo->ClearLines();
}

void TForm1::RepaintConsole() {
  RxMemo->ShowAddedLines();
  // Paints now what the chunk changed, rather than at the next turn of the
  // loop. Only the changed rows are painted: scrolled rows are moved, not
  // drawn again, which a full repaint of the console would do every poll.
  QCoreApplication::sendPostedEvents(RxMemo->window(), QEvent::UpdateRequest);
}

void TForm1::FocusConsole() {
  RxMemo->setFocus();
}

void TForm1::SetStatusText(std::string_view text) {
  lblMessage->Show(window::DecodeCp949(text));
  // Each text at the largest size that shows it whole, the window font's at most.
  FitText(lblMessage, window::WindowFont());
}

void TForm1::StepProgress() {
  // A step past the end starts the bar over.
  const int next = pBar1->value() + 1;
  // The step lands quietly and waits for the loop's next paint, unless the bar
  // has not been painted for a while: a transfer keeps the loop away.
  pBar1->setUpdatesEnabled(false);
  pBar1->setValue(next > pBar1->maximum() ? pBar1->minimum() : next);
  pBar1->setUpdatesEnabled(true);
  if (!progress_painted_.isValid() || progress_painted_.hasExpired(kProgressPaintIntervalMs)) {
    pBar1->repaint();
    progress_painted_.start();
  }
}

void TForm1::EnableStartButton(bool enabled) {
  Connect->setEnabled(enabled);
}

void TForm1::EnableOpenFileButton(bool enabled) {
  if (btnOpenFile != nullptr) btnOpenFile->setEnabled(enabled);
}

void TForm1::Beep() {
  ++beep_count_;
  QApplication::beep();
}

void TForm1::ShowInfoBox(std::string_view text) {
  // The lines that led to the box stand in view while it shows.
  RxMemo->ShowAddedLines();
  window::ShowInfoBox(this, window::DecodeCp949(text));
}
