#include "window/console/caret_rest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QTest>

#include "tests/support/wait_limit.h"

namespace windowtest {
namespace {

using window::CaretRest;

constexpr int kRestMs = 50;

// The caret of a focused console stops blinking once the keyboard is left
// alone, and what was cached for drawing goes, so a quiet line costs no timer
// (not even Qt's that trims the cache later); typing brings the blink back.
TEST(CaretRestTest, StopsBlinkingWhenLeftAloneAndBlinksAgainOnAKey) {
  const int flash_time = QApplication::cursorFlashTime();
  ASSERT_GT(flash_time, 0);
  {
    QPixmap drawn(16, 16);
    drawn.fill(Qt::gray);
    ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("drawn"), drawn));
    QPlainTextEdit console;
    auto* rest = new CaretRest(console, kRestMs);
    console.show();
    console.activateWindow();
    console.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&console, testsupport::kWaitMs));

    EXPECT_TRUE(QTest::qWaitFor([&] { return rest->Resting(); }, testsupport::kWaitMs));
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("drawn"), &found));

    QTest::keyClick(&console, Qt::Key_A);
    EXPECT_FALSE(rest->Resting());
    EXPECT_EQ(QApplication::cursorFlashTime(), flash_time);

    EXPECT_TRUE(QTest::qWaitFor([&] { return rest->Resting(); }, testsupport::kWaitMs));
  }
  // A console that goes while its caret rests leaves the blink as it was.
  EXPECT_EQ(QApplication::cursorFlashTime(), flash_time);
}

TEST(CaretRestTest, NeverRestsWithoutTheFocus) {
  QPlainTextEdit console;
  auto* rest = new CaretRest(console, kRestMs);
  QTest::qWait(4 * kRestMs);
  EXPECT_FALSE(rest->Resting());
}

}  // namespace
}  // namespace windowtest
