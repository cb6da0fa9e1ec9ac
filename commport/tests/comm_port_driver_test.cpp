#include "commport/comm_port_driver.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "commport/tests/pty_device.h"
#include "tests/support/case_name.h"

namespace {

using ptytest::kWaitMs;
using ptytest::PtyDevice;

std::string Joined(const std::vector<QByteArray>& chunks) {
  std::string all;
  for (const QByteArray& chunk : chunks) all.append(chunk.constData(), chunk.size());
  return all;
}

// Waits, without running the event loop, until the bytes the device wrote
// stand in the program's input queue.
bool WaitUntilQueuedForProgram(PtyDevice& device, int size) {
  const QDeadlineTimer deadline(kWaitMs);
  while (device.PendingForProgram() < size) {
    if (deadline.hasExpired()) return false;
    ::usleep(1000);
  }
  return true;
}

class CommPortDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.SetComPort(device.SlavePath());
    QObject::connect(&driver, &TCommPortDriver::ReceiveData, &driver,
                     [this](const QByteArray& chunk) { chunks.push_back(chunk); });
  }

  bool WaitForDelivered(std::size_t size) {
    return QTest::qWaitFor([&] { return Joined(chunks).size() >= size; }, kWaitMs);
  }

  PtyDevice device;
  TCommPortDriver driver;
  std::vector<QByteArray> chunks;
};

TEST_F(CommPortDriverTest, OpensWithTheLineSettingsOnAPortWithoutModemLines) {
  ASSERT_TRUE(driver.OpenPort());
  EXPECT_TRUE(driver.PortIsOpen());

  termios line{};
  ASSERT_EQ(::tcgetattr(device.SlaveFd(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B57600));
  EXPECT_EQ(::cfgetispeed(&line), static_cast<speed_t>(B57600));
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
}

TEST_F(CommPortDriverTest, OpenIsExclusive) {
  ASSERT_TRUE(driver.OpenPort());
  TCommPortDriver other;
  other.SetComPort(device.SlavePath());
  EXPECT_FALSE(other.OpenPort());
  EXPECT_FALSE(other.PortIsOpen());

  driver.ClosePort();
  EXPECT_TRUE(other.OpenPort());
}

TEST_F(CommPortDriverTest, MissingDeviceDoesNotOpenAndSendsNothing) {
  driver.SetComPort(QStringLiteral("/dev/korvel-no-such-port"));
  EXPECT_FALSE(driver.OpenPort());
  EXPECT_FALSE(driver.PortIsOpen());
  EXPECT_EQ(driver.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, DeliversWhatArrivesInChunksOfAtMost2048Bytes) {
  ASSERT_TRUE(driver.OpenPort());
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>('0' + i % 75));
  device.Write(sent);

  ASSERT_TRUE(WaitForDelivered(sent.size()));
  EXPECT_EQ(Joined(chunks), sent);
  EXPECT_GE(chunks.size(), 3u);
  for (const QByteArray& chunk : chunks) {
    EXPECT_GT(chunk.size(), 0);
    EXPECT_LE(chunk.size(), TCommPortDriver::kMaxChunkSize);
  }
}

TEST_F(CommPortDriverTest, HoldsBackADeviceThatSendsFasterThanThePollTakes) {
  ASSERT_TRUE(driver.OpenPort());
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood.push_back(static_cast<char>('a' + i % 26));

  const std::size_t first = device.Offer(flood);
  ASSERT_LT(first, flood.size());
  // A few turns of the event loop: the port reads what its buffer holds.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const std::size_t second = device.Offer(std::string_view(flood).substr(first));
  QCoreApplication::processEvents();
  // Room on the line comes only from the port's bounded buffer and from what
  // the poll has passed on; a port that read without bound would have
  // emptied the line.
  EXPECT_LT(second, first / 2 + Joined(chunks).size());

  ASSERT_TRUE(WaitForDelivered(first + second));
  EXPECT_EQ(Joined(chunks), flood.substr(0, first + second));
}

TEST_F(CommPortDriverTest, RaisesNoEventWhileNothingArrives) {
  ASSERT_TRUE(driver.OpenPort());
  QTest::qWait(TCommPortDriver::kPollingDelayMs * 4);
  EXPECT_TRUE(chunks.empty());
}

TEST_F(CommPortDriverTest, KeepsDeliveringWhileTheReceiverRunsAModalLoop) {
  ASSERT_TRUE(driver.OpenPort());
  bool secondArrivedInsideFirst = false;
  QObject::connect(&driver, &TCommPortDriver::ReceiveData, &driver, [&](const QByteArray& chunk) {
    if (chunk != "first") return;
    // As a message box would: a local loop inside the receive event.
    device.Write("second");
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (chunks.size() >= 2) loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    secondArrivedInsideFirst = chunks.size() >= 2;
  });

  device.Write("first");
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_TRUE(secondArrivedInsideFirst);
  EXPECT_EQ(Joined(chunks), "firstsecond");
}

TEST_F(CommPortDriverTest, SendsSynchronouslyAndReportsTheCount) {
  ASSERT_TRUE(driver.OpenPort());
  EXPECT_EQ(driver.SendBytes("hello", 5), 5);
  EXPECT_EQ(driver.SendBytes("!", 1), 1);
  ASSERT_TRUE(device.WaitForReceived(6));
  EXPECT_EQ(device.Received(), "hello!");
}

TEST_F(CommPortDriverTest, SendsNothingOnceClosed) {
  EXPECT_EQ(driver.SendBytes("a", 1), 0);
  ASSERT_TRUE(driver.OpenPort());
  driver.ClosePort();
  EXPECT_FALSE(driver.PortIsOpen());
  EXPECT_EQ(driver.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, ReportsFewerWhenTheDeviceTakesNothingAndSendsNoMoreLater) {
  ASSERT_TRUE(driver.OpenPort());
  const std::string big(1 << 20, 'z');
  // The device reads nothing, so the line fills up and stays full.
  const int taken = driver.SendBytes(big.data(), static_cast<int>(big.size()));
  ASSERT_GT(taken, 0);
  ASSERT_LT(taken, static_cast<int>(big.size()));

  ASSERT_TRUE(device.WaitForReceived(static_cast<std::size_t>(taken)));
  EXPECT_EQ(driver.SendBytes("#", 1), 1);
  ASSERT_TRUE(device.WaitForReceived(static_cast<std::size_t>(taken) + 1));
  // Every byte reported as sent arrived, and none of the rest.
  EXPECT_EQ(device.Received(), big.substr(0, static_cast<std::size_t>(taken)) + "#");
}

enum class WaitingIn { SystemQueue, QtBuffer };

std::string Name(WaitingIn where) {
  return where == WaitingIn::SystemQueue ? "SystemQueue" : "QtBuffer";
}

void PrintTo(WaitingIn where, std::ostream* out) {
  *out << Name(where);
}

class PurgeTest : public CommPortDriverTest, public ::testing::WithParamInterface<WaitingIn> {};

TEST_P(PurgeTest, KeepsSentBytesAndDiscardsWhatWaitsToBeRead) {
  ASSERT_TRUE(driver.OpenPort());
  QObject::connect(&driver, &TCommPortDriver::ReceiveData, &driver, [&](const QByteArray& chunk) {
    if (chunk != "prompt") return;
    ASSERT_EQ(driver.SendBytes("L", 1), 1);
    device.Write("junk");
    ASSERT_TRUE(WaitUntilQueuedForProgram(device, 4));
    if (GetParam() == WaitingIn::QtBuffer) {
      // One turn at a time, so that QSerialPort reads the bytes but a chunk
      // that a poll may have cut from them is not delivered yet.
      const QDeadlineTimer deadline(kWaitMs);
      do {
        QCoreApplication::processEvents();
      } while (device.PendingForProgram() > 0 && !deadline.hasExpired());
      ASSERT_EQ(device.PendingForProgram(), 0);
    }
    driver.PurgeQueues();
  });

  device.Write("prompt");
  ASSERT_TRUE(WaitForDelivered(6));
  device.Write("after");
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_EQ(Joined(chunks), "promptafter");
  ASSERT_TRUE(device.WaitForReceived(1));
  EXPECT_EQ(device.Received(), "L");
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, PurgeTest,
                         ::testing::Values(WaitingIn::SystemQueue, WaitingIn::QtBuffer),
                         testsupport::CaseName());

TEST_F(CommPortDriverTest, ClosesWhenAReadFindsTheDeviceGone) {
  ASSERT_TRUE(driver.OpenPort());
  device.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.PortIsOpen(); }, kWaitMs));
  EXPECT_EQ(driver.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, DeliversWhatTheDeviceSentBeforeItVanished) {
  ASSERT_TRUE(driver.OpenPort());
  device.Write("last words\r");
  ASSERT_TRUE(WaitUntilQueuedForProgram(device, 11));
  // One turn at a time, so that the port reads the bytes, most likely
  // before a poll passes them on.
  const QDeadlineTimer deadline(kWaitMs);
  while (device.PendingForProgram() > 0 && !deadline.hasExpired()) {
    QCoreApplication::processEvents();
  }
  device.Vanish();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver.PortIsOpen(); }, kWaitMs));
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_EQ(Joined(chunks), "last words\r");
}

TEST_F(CommPortDriverTest, ClosesWhenASendFindsTheDeviceGone) {
  ASSERT_TRUE(driver.OpenPort());
  device.Vanish();
  // No event has run, so only the send can notice.
  EXPECT_EQ(driver.SendBytes("a", 1), 0);
  EXPECT_FALSE(driver.PortIsOpen());
}

}  // namespace
