/*
 * Checks how the form looks and how it takes the focus in both variants, imageloader and
 * portwatch, against a table of expected controls, fonts and tab stops for each. `LayoutTest`
 * opens the form for the variant under test, and its tests compare the live widgets with that
 * table. Label fitting is measured by drawing the text on an image and looking for stray pixels,
 * so it holds for whatever font the desktop supplies. Further tests cover the file dialog's
 * settings, the stepping of the progress bar and the fallback font.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_print.h"
#include "tests/support/qt_print.h"
#include "window/form_fonts.h"
#include "window/tests/form_fixture.h"
#include "window/tests/modal_driver.h"

// Beside QColor, where GoogleTest looks for it.
static void PrintTo(const QColor& colour, std::ostream* out) {
  *out << colour.name().toStdString();
}

namespace windowtest {
namespace {

using testsupport::PrintTo;

// `name` is the object name used to look the control up. A null `text` means the text isn't
// compared, which differs from expecting an empty one.
struct Place {
  const char* name;
  const char* class_name;
  QRect geometry;
  QString text;
};

struct LabelLook {
  const char* name;
  QString family;
  int pixel_size;  // as given; a text too wide for its label is drawn smaller
  QColor colour;   // none: the window's text colour
};

// `absent` lists names that must not exist in this variant. `tab_order` starts at the control
// focused at launch and ends by naming it again, so that it describes a full round.
struct VariantLayout {
  const char* name;
  const control::VariantProfile* profile;
  QString caption;
  std::vector<Place> places;
  std::vector<const char*> absent;
  std::vector<LabelLook> labels;
  std::vector<const char*> tab_order;
};

// These tables are built at start-up from top to bottom, so this one and the font names have to
// stand above the variants that use them.
const std::vector<Place> kShared = {
    {"Label1", "QLabel", {16, 80, 98, 13}, "Output Message"},
    {"lblMessage", "QLabel", {16, 104, 266, 13}, "Connected, Press reset key"},
    {"pBar1", "QProgressBar", {1, 125, 647, 16}, {}},
    {"Panel1", "QFrame", {0, 144, 649, 351}, {}},
};

// Takes its list by value, so the shared places are added to a copy the caller hands over.
std::vector<Place> With(std::vector<Place> own) {
  own.insert(own.end(), kShared.begin(), kShared.end());
  return own;
}

const QString kKoreanFixedPitch = QStringLiteral("NanumGothicCoding");
const QString kArial = QStringLiteral("Liberation Sans");

// Four stops and the return to the console make five names in the tab order. The labels' sizes are
// those asked for; the drawn size may be smaller.
const VariantLayout kImageloader{
    "Imageloader",
    &imageloader::kProfile,
    "Monitoring: logo.hex",
    With({{"Fopen", "QPushButton", {16, 16, 105, 49}, "File Open"},
          {"Connect", "QPushButton", {144, 16, 105, 49}, "Start"},
          {"Quit", "QPushButton", {272, 16, 105, 49}, "Quit"},
          {"Label3", "QLabel", {480, 8, 111, 56}, "Korvel"},
          {"Label2", "QLabel", {468, 64, 140, 56}, "LOGO"}}),
    {"btnOpenFile", "btnCloseFile"},
    {{"Label3", kArial, 48, QColor(0, 0, 128)},
     {"Label2", kArial, 48, QColor(0, 128, 0)},
     {"Label1", kKoreanFixedPitch, 13, QColor()},
     {"lblMessage", kKoreanFixedPitch, 13, QColor(0, 0, 255)}},
    {"RxMemo", "Fopen", "Connect", "Quit", "RxMemo"},
};

// Here the focus starts on Start, and the console comes after Quit. "Label2" is present in both
// variants but differs in text, font, place and colour.
const VariantLayout kPortwatch{
    "Portwatch",
    &portwatch::kProfile,
    "Monitoring(for Korvel)",
    With({{"Connect", "QPushButton", {16, 16, 105, 49}, "Start"},
          {"Quit", "QPushButton", {136, 16, 105, 49}, "Quit"},
          {"btnOpenFile", "QPushButton", {304, 16, 97, 49}, "Open File"},
          {"btnCloseFile", "QPushButton", {304, 72, 97, 49}, "Close File"},
          {"Label2", "QLabel", {440, 16, 196, 96}, "Korvel"}}),
    {"Fopen", "Label3", "OpenDialog1"},
    {{"Label2", kKoreanFixedPitch, 96, QColor(0, 128, 128)},
     {"Label1", kKoreanFixedPitch, 13, QColor()},
     {"lblMessage", kKoreanFixedPitch, 13, QColor(0, 0, 255)}},
    {"Connect", "Quit", "RxMemo", "btnOpenFile", "btnCloseFile", "Connect"},
};

class LayoutTest : public FormTest, public ::testing::WithParamInterface<VariantLayout> {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    MakeForm(*GetParam().profile);
  }
};

TEST_P(LayoutTest, WindowIsFixedAndCentred) {
  EXPECT_EQ(form_->windowTitle(), GetParam().caption);
  EXPECT_EQ(form_->size(), QSize(650, 497));
  // Equal limits are what make the window impossible to resize.
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
  const Qt::WindowFlags flags = form_->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  // Integer centres can be off by one when a size is even on one side and odd on the other, hence
  // the tolerance of 1 below.
  const QPoint off_centre = form_->frameGeometry().center() - form_->screen()->geometry().center();
  EXPECT_LE(off_centre.manhattanLength(), 1);
}

TEST_P(LayoutTest, ControlsStandWhereTheyBelong) {
  for (const Place& place : GetParam().places) {
    SCOPED_TRACE(place.name);
    auto* control = form_->findChild<QWidget*>(QLatin1String(place.name));
    ASSERT_NE(control, nullptr);
    // Compares by inheritance, so a control may be of a class derived from the one named.
    EXPECT_TRUE(control->inherits(place.class_name));
    EXPECT_EQ(control->parentWidget(), form_.get());
    EXPECT_EQ(control->geometry(), place.geometry);
    // The progress bar has a text property of its own, which the null entry in the table leaves
    // out of the check.
    if (!place.text.isNull()) {
      EXPECT_EQ(control->property("text").toString(), place.text);
    }
  }
  for (const char* name : GetParam().absent) {
    // Looked up as a QObject and not as a widget, so that a child which is no widget would be
    // found too.
    EXPECT_EQ(form_->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  }
}

TEST_P(LayoutTest, ConsoleFillsThePanel) {
  auto& panel = Find<QFrame>("Panel1");
  EXPECT_EQ(Console().parentWidget(), &panel);
  // The panel's contents rectangle leaves out its frame, so the console must fill the inside
  // without covering the border.
  EXPECT_EQ(Console().geometry(), panel.contentsRect());
  EXPECT_EQ(Console().PlainText(), "\n");
  EXPECT_EQ(Console().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // That it is editable, wraps and lets Tab move the focus: the console's own tests.
}

TEST_P(LayoutTest, ProgressBarRunsFromNothingToAHundred) {
  auto& bar = Find<QProgressBar>("pBar1");
  EXPECT_EQ(bar.minimum(), 0);
  EXPECT_EQ(bar.maximum(), 100);
  EXPECT_EQ(bar.value(), 0);
}

// Records the value the progress bar shows at each of its paints.
class ProgressPaints : public QObject {
 public:
  explicit ProgressPaints(QProgressBar& bar) : bar_(bar) { bar.installEventFilter(this); }
  std::vector<int> shown;

 protected:
  // The filter runs before the bar handles the paint, so the value read here is the one about to
  // be drawn.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) shown.push_back(bar_.value());
    return false;
  }

 private:
  QProgressBar& bar_;
};

TEST_P(LayoutTest, ProgressShowsInATransferWithoutPaintingEachStep) {
  ASSERT_TRUE(WaitFor([&] { return form_->isVisible(); }));
  // Clears paints still pending from showing the window; otherwise the first one recorded could be
  // for 0 and not for step 1.
  QCoreApplication::processEvents();
  auto& bar = Find<QProgressBar>("pBar1");
  ProgressPaints paints(bar);
  QElapsedTimer stepping;
  stepping.start();
  // A transfer steps the bar without returning to the loop.
  for (int i = 0; i < 50; ++i) form_->StepProgress();
  // Read right after the steps, because the limit on paints below depends on how long they took on
  // this machine.
  const qint64 elapsed_ms = stepping.elapsed();

  // No event loop has run since the stepping began, so whatever was recorded was painted from
  // within the steps.
  ASSERT_FALSE(paints.shown.empty());
  EXPECT_EQ(paints.shown.front(), 1);  // the first step shows at once
  // Then at most one paint per 40 ms.
  EXPECT_LE(static_cast<qint64>(paints.shown.size()), 2 + elapsed_ms / 40);
  // Until the loop runs, the bar may lag behind its value, as steps that fall between two paints
  // are not drawn at once.
  QCoreApplication::processEvents();
  EXPECT_EQ(paints.shown.back(), 50);  // the last step shows once the loop runs
}

// The family a window asking for `family` gets: that one where the desktop
// has it, else a fallback (the tests also run with NanumGothicCoding hidden).
bool Installed(const QString& family) {
  return QFontDatabase::hasFamily(family);
}

// With the family missing, the font must resolve to another one. Checking that as well keeps the
// test meaningful on desktops without the font.
void ExpectFamily(const QFont& font, const QString& family) {
  const QFontInfo got(font);
  if (Installed(family)) {
    EXPECT_EQ(got.family(), family);
  } else {
    EXPECT_NE(got.family(), family);
  }
}

TEST_P(LayoutTest, FontsAndColours) {
  const QFontInfo window_font(form_->font());
  ExpectFamily(form_->font(), kKoreanFixedPitch);
  // Fixed pitch as 굴림체 is: every Latin character as wide as any other.
  const QFontMetrics metrics(form_->font());
  // A narrow and a wide letter stand for the rest: in a proportional font these two would differ.
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
            metrics.horizontalAdvance(QLatin1Char('W')));
  EXPECT_EQ(window_font.pixelSize(), 13);
  EXPECT_EQ(QFontInfo(Console().font()).family(), window_font.family());

  for (const LabelLook& look : GetParam().labels) {
    SCOPED_TRACE(look.name);
    auto& label = Find<QLabel>(look.name);
    const QFontInfo font(label.font());
    ExpectFamily(label.font(), look.family);
    // The label may have been shrunk to fit, so the size given is an upper limit here; the exact
    // size is checked in the fitting test.
    EXPECT_LE(font.pixelSize(), look.pixel_size);
    // Bold goes by the size asked for and not by the size drawn: labels given 48 or 96 are bold,
    // those given 13 are not, even if a large one was shrunk.
    EXPECT_EQ(font.bold(), look.pixel_size > 13);
    // A default QColor is not valid, which is how the table says that the label keeps the window's
    // own text colour.
    const QColor colour =
        look.colour.isValid() ? look.colour : form_->palette().color(QPalette::WindowText);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), colour);
  }
}

// Whether the label's text, drawn in its font at the size as the label
// draws it, stays inside the label: drawn on a larger canvas, nothing lands
// outside the label's box.
bool ShowsWhole(const QLabel& label, int pixel_size) {
  QFont font = label.font();
  font.setPixelSize(pixel_size);
  const QSize box = label.contentsRect().size();
  // Three times the box each way, with the text placed in the middle cell. A box of 111 by 56
  // gives a canvas of 333 by 168 with the box at (111, 56), which leaves a full box of room on
  // each side to catch overflow.
  QImage canvas(box * 3, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  const QRect place(QPoint(box.width(), box.height()), box);
  QPainter painter(&canvas);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // Without `TextDontClip` the painter would cut the text at the box, and an overflow would leave
  // no trace to find. The alignment is the label's own, so the text runs over on the same side as
  // it would there.
  painter.drawText(place, static_cast<int>(label.alignment()) | Qt::TextDontClip, label.text());
  painter.end();
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      // A pixel that is not pure white counts as text, so the faint edge of a smoothed letter is
      // an overflow too.
      if (canvas.pixel(x, y) != QColor(Qt::white).rgb() && !place.contains(x, y)) return false;
    }
  }
  return true;
}

TEST_P(LayoutTest, LabelTextShowsWholeAtTheLargestFittingSize) {
  for (const LabelLook& look : GetParam().labels) {
    SCOPED_TRACE(look.name);
    auto& label = Find<QLabel>(look.name);
    // The size the label settled on, read through QFontInfo, which reports the font really in use.
    const int chosen = QFontInfo(label.font()).pixelSize();
    EXPECT_TRUE(ShowsWhole(label, chosen)) << chosen << " px";
    // Two cases: if the size asked for fits, it must be the one used. If not, the chosen size must
    // be the largest that fits, which is shown by one pixel more running over: a label settled on
    // 70 must overflow at 71.
    if (ShowsWhole(label, look.pixel_size)) {
      EXPECT_EQ(chosen, look.pixel_size);
    } else {
      EXPECT_LT(chosen, look.pixel_size);
      EXPECT_FALSE(ShowsWhole(label, chosen + 1)) << chosen + 1 << " px";
    }
  }
}

// Every text the status line shows, the longest among them, fits whole too.
TEST_P(LayoutTest, StatusTextsShowWholeAtTheLargestFittingSize) {
  // One label takes all the texts in turn, so the size has to be worked out anew for each. A short
  // text that follows a long one must be back at 13 if it fits there.
  auto& status = Find<QLabel>("lblMessage");
  for (const char* text : {"Select port and Press 'Connect' button", "Connected, Press reset key",
                           "Error: could not connect", "Erase start !", "Download start",
                           "Programming complete", "Send 0x20"}) {
    SCOPED_TRACE(text);
    form_->SetStatusText(text);
    // Makes sure the measurements below are of the new text and not of the one before.
    ASSERT_EQ(status.text(), QLatin1String(text));
    const int chosen = QFontInfo(status.font()).pixelSize();
    EXPECT_TRUE(ShowsWhole(status, chosen)) << chosen << " px";
    if (ShowsWhole(status, 13)) {
      EXPECT_EQ(chosen, 13);
    } else {
      EXPECT_FALSE(ShowsWhole(status, chosen + 1)) << chosen + 1 << " px";
    }
  }
}

TEST_P(LayoutTest, TabGoesRoundTheControlsInOrder) {
  std::vector<std::string> visited;
  QWidget* focused = form_->focusWidget();
  ASSERT_NE(focused, nullptr);
  visited.push_back(focused->objectName().toStdString());
  // Starts at 1 because the control focused at launch is already recorded. A list of five names
  // thus takes four Tab presses, and the last one must land on the first control again.
  for (std::size_t i = 1; i < GetParam().tab_order.size(); ++i) {
    QTest::keyClick(form_->focusWidget(), Qt::Key_Tab);
    visited.push_back(form_->focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(visited,
            std::vector<std::string>(GetParam().tab_order.begin(), GetParam().tab_order.end()));
}

TEST_P(LayoutTest, StartHandsTheFocusToTheConsoleNotToQuit) {
  form_->activateWindow();
  // The application has a focus widget only while one of its windows is active, so the checks on
  // it would fail without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), kWaitMs));
  QPushButton& start = Button("Connect");
  QTest::mouseClick(&start, Qt::LeftButton);
  // Qt moves the focus off a control that gets disabled, to the next one in the tab order. In both
  // variants that is Quit, so the form has to give the focus to the console itself, or the Space
  // below would press Quit.
  ASSERT_FALSE(start.isEnabled());
  ASSERT_TRUE(form_->Link().Active);
  EXPECT_EQ(QApplication::focusWidget(), &Console());

  // The operator's next key goes to the device, and the program runs on.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(device_.WaitForReceived(1));
  EXPECT_EQ(device_.Received(), " ");
  EXPECT_EQ(Console().PlainText(), " \n");
  EXPECT_TRUE(form_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Window, LayoutTest, ::testing::Values(kImageloader, kPortwatch),
                         testsupport::CaseName());

// Run with the Nanum fonts hidden (window_layout_without_nanum), the window
// falls back to another fixed-pitch font, so that the layout tests above
// show the labels fitting it.
TEST(FallbackFontTest, NanumIsHiddenAndAnotherFixedPitchFontStandsIn) {
  // On an ordinary run the Nanum font may well be installed, so the checks below would not hold;
  // the test is skipped unless the variable is set.
  if (qEnvironmentVariableIsEmpty("KORVEL_WITHOUT_NANUM")) {
    GTEST_SKIP() << "only with the Nanum fonts hidden";
  }
  EXPECT_FALSE(Installed(kKoreanFixedPitch));
  // Needs no form: the font is asked for directly, and QFontInfo tells which one the desktop gave
  // in its place.
  const QFontInfo fallback(window::WindowFont());
  EXPECT_NE(fallback.family(), kKoreanFixedPitch);
  EXPECT_TRUE(fallback.fixedPitch()) << fallback.family().toStdString();
  EXPECT_EQ(fallback.pixelSize(), 13);
}

TEST_F(FormTest, FileOpenOffersHexFilesFromTheCurrentFolder) {
  MakeForm(imageloader::kProfile);
  QStringList filters;
  QString folder;
  // Starts as the opposite of what is expected, so the check below can't pass unless the callback
  // has set it.
  QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
  ModalDriver operator_cancels([&](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      // The filters as the operator sees them.
      if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count(); ++i) filters.append(types->itemText(i));
      }
      folder = dialog->directory().absolutePath();
      mode = dialog->acceptMode();
      dialog->reject();
    }
  });
  Button("Fopen").click();
  // Stops here if no dialog was seen, as the variables below would then hold just their starting
  // values.
  ASSERT_EQ(operator_cancels.ModalsAnswered(), 1);
  EXPECT_EQ(filters,
            QStringList({QStringLiteral("HEX Files(*.hex)"), QStringLiteral("All Files(*.*)")}));
  EXPECT_EQ(folder, QDir::current().absolutePath());
  EXPECT_EQ(mode, QFileDialog::AcceptOpen);
}

struct StepCase {
  const char* name;
  int steps;
  int value;
};

class ProgressStepTest : public FormTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ProgressStepTest, StepsOneAtATimeAndStartsOverPastTheEnd) {
  MakeForm(imageloader::kProfile);
  // The form starts at 0, so the number of calls alone decides the value read afterwards.
  for (int i = 0; i < GetParam().steps; ++i) form_->StepProgress();
  EXPECT_EQ(Progress(), GetParam().value);
}

// The bar has 101 values, 0 to 100, so the step after 100 goes back to 0. That makes 125 steps end
// at 125 - 101 = 24.
INSTANTIATE_TEST_SUITE_P(Window, ProgressStepTest,
                         ::testing::Values(StepCase{.name = "One", .steps = 1, .value = 1},
                                           StepCase{.name = "Full", .steps = 100, .value = 100},
                                           StepCase{.name = "PastTheEnd", .steps = 101, .value = 0},
                                           StepCase{
                                               .name = "SecondRound", .steps = 125, .value = 24}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
