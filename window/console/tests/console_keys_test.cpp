/*
 * Checks what a key press sends to the device and which text counts as printable, with tables set
 * against TypedCharacters, Shortcut and Printable. A key row builds one QKeyEvent and puts it to
 * the first two functions, because what is sent and whether it is a shortcut are separate answers:
 * Ctrl+C has a yes for both.
 */
#include "window/console/console_keys.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;

struct KeyRow {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;  // what the keyboard layout gives the key
  QString sent;  // what goes to the device
  // True in the rows with Ctrl alone. Ctrl with Alt is how Windows reports AltGr, which types a
  // character, so that row expects false.
  bool shortcut;
};

class ConsoleKeyTableTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(ConsoleKeyTableTest, SendsWhatATerminalSends) {
  const KeyRow& row = GetParam();
  // Made by hand and passed straight to the functions, so neither the keyboard layout nor the
  // focus of the machine plays a part.
  const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.text);
  EXPECT_EQ(window::TypedCharacters(event), row.sent);
  EXPECT_EQ(window::Shortcut(event), row.shortcut);
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// Ctrl with a sign from @ to _ sends its code less 0x40: C is 0x43 and sends 0x03, _ is 0x5f and
// sends 0x1f, even when the event has no text. The digit 1, 0x31, lies below that range and sends
// its text. CtrlAt builds its string from a QChar because a "\0" literal would give an empty one.
INSTANTIATE_TEST_SUITE_P(
    ConsoleKeys, ConsoleKeyTableTest,
    ::testing::Values(KeyRow{"Letter", Qt::Key_A, kNone, "a", "a", false},
                      KeyRow{"Enter", Qt::Key_Return, kNone, "\r", "\r", false},
                      KeyRow{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r", false},
                      KeyRow{"Backspace", Qt::Key_Backspace, kNone, "\b", "\b", false},
                      KeyRow{"Escape", Qt::Key_Escape, kNone, "\x1b", "\x1b", false},
                      KeyRow{"TabMovesTheFocus", Qt::Key_Tab, kNone, "\t", "", false},
                      KeyRow{"BacktabMovesTheFocus", Qt::Key_Backtab, Qt::ShiftModifier, "", "",
                             false},
                      KeyRow{"CtrlC", Qt::Key_C, kCtrl, "\x03", "\x03", true},
                      KeyRow{"CtrlAt", Qt::Key_At, kCtrl, "", QString(QChar(u'\0')), true},
                      KeyRow{"CtrlUnderscore", Qt::Key_Underscore, kCtrl, "", "\x1f", true},
                      KeyRow{"CtrlDigitSendsItsText", Qt::Key_1, kCtrl, "1", "1", true},
                      KeyRow{"AltGrTypes", Qt::Key_At, kCtrlAlt, "@", "@", false},
                      KeyRow{"DeleteSendsNothing", Qt::Key_Delete, kNone, "\x7f", "", false},
                      KeyRow{"ArrowSendsNothing", Qt::Key_Left, kNone, "", "", false},
                      KeyRow{"Hangul", Qt::Key_unknown, kNone, "한", "한", false}),
    testsupport::CaseName());

struct PrintableRow {
  const char* name;
  QString text;
  bool printable;
};

class ConsolePrintableTest : public ::testing::TestWithParam<PrintableRow> {};

TEST_P(ConsolePrintableTest, EntersOnlyTextWithoutControlCodes) {
  EXPECT_EQ(window::Printable(GetParam().text), GetParam().printable);
}

// Empty text is not printable, and one control code refuses the whole text: "a\r" fails in spite
// of its letter. Delete, 0x7f, counts as a control code.
INSTANTIATE_TEST_SUITE_P(ConsoleKeys, ConsolePrintableTest,
                         ::testing::Values(PrintableRow{"Empty", "", false},
                                           PrintableRow{"Word", "Korvel", true},
                                           PrintableRow{"WithCr", "a\r", false},
                                           PrintableRow{"Del", "\x7f", false},
                                           PrintableRow{"Hangul", "한글", true}),
                         testsupport::CaseName());

}  // namespace
}  // namespace windowtest
