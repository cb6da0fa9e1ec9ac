// The console's own cost per chunk of device output: the chunk's lines
// entered and laid out, the rows shown scrolled and the new ones painted, as
// the receive handler asks after every poll. Offscreen, so what the X server
// and its connection add is not in it; scripts/bench measures the whole.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QString>
#include <QtGlobal>

#include "control/device_control.h"
#include "window/console/console_memo.h"
#include "window/form_fonts.h"

namespace {

// An 80-character line as a device's log prints them, numbered so that no
// two lines are alike.
QString DeviceLine(int number) {
  return QStringLiteral("%1 ").arg(number, 8, 10, QLatin1Char('0')) +
         QString(71, QChar(u'a' + number % 26));
}

// The pixel rows each paint of the console's text covers.
class PaintedHeight : public QObject {
 public:
  explicit PaintedHeight(QWidget& widget) { widget.installEventFilter(this); }
  double pixel_rows = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      pixel_rows += static_cast<QPaintEvent*>(event)->region().boundingRect().height();
    }
    return false;
  }
};

// The console's cap: past it the receive handler empties the console.
constexpr int kConsoleCap = control::DeviceControl::kConsoleCap;

void ConsoleChunk(benchmark::State& state) {
  const auto lines_per_chunk = static_cast<int>(state.range(0));
  window::TConsoleMemo console;
  // The console's size in both programs' windows.
  console.resize(647, 349);
  console.show();
  QCoreApplication::processEvents();
  PaintedHeight painted(*console.viewport());
  int number = 0;
  for (auto _ : state) {
    for (int i = 0; i < lines_per_chunk; ++i) console.AddLine(DeviceLine(number++));
    console.ShowAddedLines();
    QCoreApplication::sendPostedEvents(console.window(), QEvent::UpdateRequest);
    if (console.DisplayedRows() > kConsoleCap) console.ClearLines();
  }
  state.SetItemsProcessed(state.iterations() * lines_per_chunk);
  // Of the console's 349: what a chunk paints beyond its new rows is waste.
  state.counters["painted_px_per_chunk"] =
      benchmark::Counter(painted.pixel_rows / static_cast<double>(state.iterations()));
}
// Four lines a poll: 80-character lines at 57,600 baud. Twenty-five: the
// poll's ceiling of 2,048 bytes.
BENCHMARK(ConsoleChunk)->ArgName("lines")->Arg(4)->Arg(25)->Unit(benchmark::kMicrosecond);

// The same chunks while the operator reads back, the view a page above the
// newest line: new lines leave it where it is, and only the scroll bar's
// slider moves.
void ConsoleChunkScrolledUp(benchmark::State& state) {
  const auto lines_per_chunk = static_cast<int>(state.range(0));
  window::TConsoleMemo console;
  console.resize(647, 349);
  console.show();
  QCoreApplication::processEvents();
  PaintedHeight painted(*console.viewport());
  int number = 0;
  QScrollBar& bar = *console.verticalScrollBar();
  // Two pages of lines, and the view turned a page up from the newest.
  const auto read_back = [&] {
    const double painted_so_far = painted.pixel_rows;
    for (int i = 0; i < 2 * bar.pageStep() + 2; ++i) console.AddLine(DeviceLine(number++));
    console.ShowAddedLines();
    bar.setValue(bar.maximum() - bar.pageStep());
    QCoreApplication::sendPostedEvents(console.window(), QEvent::UpdateRequest);
    painted.pixel_rows = painted_so_far;
  };
  read_back();
  for (auto _ : state) {
    for (int i = 0; i < lines_per_chunk; ++i) console.AddLine(DeviceLine(number++));
    console.ShowAddedLines();
    QCoreApplication::sendPostedEvents(console.window(), QEvent::UpdateRequest);
    if (console.DisplayedRows() > kConsoleCap) {
      // The clear at the cap follows the newest line again: the operator
      // turns back up, outside the time measured.
      state.PauseTiming();
      console.ClearLines();
      read_back();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * lines_per_chunk);
  state.counters["painted_px_per_chunk"] =
      benchmark::Counter(painted.pixel_rows / static_cast<double>(state.iterations()));
}
BENCHMARK(ConsoleChunkScrolledUp)->ArgName("lines")->Arg(4)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setFont(window::WindowFont());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
