#include "commport/comm_port_driver.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "commport/serial_device_unix.h"
#include "commport/tests/fake_uart.h"
#endif
#include "control/device_control.h"
#include "control/link_state.h"
#include "imageloader/imageloader_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/pty_device.h"
#include "tests/support/unprivileged.h"
#include "tests/support/wine.h"
#include "tests/support/wire_oracle.h"

namespace commporttest {

class FakeUart;  // Unix only

namespace {

using testsupport::kWaitMs;
using testsupport::PrintTo;
using testsupport::PtyDevice;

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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the port's descriptor leads to.
enum class Line {
  kPseudoTerminal,  // the system's own calls, on the pseudo-terminal
  kUart,            // a UART's queues and line in front of it (FakeUart, Unix)
};

class CommPortDriverTest : public ::testing::Test {
 protected:
  explicit CommPortDriverTest(Line line = Line::kPseudoTerminal) : driver_(MakeDevice(line)) {}

  std::unique_ptr<commport::SerialDevice> MakeDevice(Line line) {
#ifndef _WIN32
    if (line == Line::kUart) {
      auto uart = std::make_unique<FakeUart>();
      uart_ = uart.get();
      return commport::MakeUnixSerialDevice(std::move(uart));
    }
#endif
    static_cast<void>(line);
    return commport::MakeSerialDevice();
  }

  void SetUp() override {
    driver_.SetComPort(device_.PortPath());
    QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_,
                     [this](const QByteArray& chunk) { chunks_.push_back(chunk); });
  }

  bool WaitForDelivered(std::size_t size) {
    return QTest::qWaitFor([&] { return Joined(chunks_).size() >= size; }, kWaitMs);
  }

  PtyDevice device_;
  FakeUart* uart_ = nullptr;  // the driver's, on a UART line
  TCommPortDriver driver_;
  std::vector<QByteArray> chunks_;
};

TEST_F(CommPortDriverTest, OpensWithTheLineSettingsOnAPortWithoutModemLines) {
  ASSERT_TRUE(driver_.OpenPort());
  EXPECT_TRUE(driver_.PortIsOpen());

  const testsupport::LineSettings line = device_.Line();
  EXPECT_EQ(line.output_baud, 57600);
  EXPECT_EQ(line.input_baud, 57600);
  EXPECT_EQ(line.data_bits, 8);
  EXPECT_FALSE(line.parity);
  EXPECT_FALSE(line.two_stop_bits);
  EXPECT_FALSE(line.hardware_flow);
  EXPECT_FALSE(line.software_flow);
}

TEST_F(CommPortDriverTest, OpenIsExclusive) {
  if (testsupport::UnderWine()) GTEST_SKIP() << testsupport::kWineSharesPorts;
  ASSERT_TRUE(driver_.OpenPort());
  TCommPortDriver other;
  other.SetComPort(device_.PortPath());
  EXPECT_FALSE(other.OpenPort());
  EXPECT_FALSE(other.PortIsOpen());

  driver_.ClosePort();
  EXPECT_TRUE(other.OpenPort());
}

TEST_F(CommPortDriverTest, MissingDeviceDoesNotOpenAndSendsNothing) {
  driver_.SetComPort(QStringLiteral("/dev/korvel-no-such-port"));
  EXPECT_FALSE(driver_.OpenPort());
  EXPECT_FALSE(driver_.PortIsOpen());
  EXPECT_EQ(driver_.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, DeliversWhatArrivesInChunksOfAtMost2048Bytes) {
  ASSERT_TRUE(driver_.OpenPort());
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent.push_back(static_cast<char>('0' + i % 75));
  device_.Write(sent);

  ASSERT_TRUE(WaitForDelivered(sent.size()));
  EXPECT_EQ(Joined(chunks_), sent);
  EXPECT_GE(chunks_.size(), 3u);
  for (const QByteArray& chunk : chunks_) {
    EXPECT_GT(chunk.size(), 0);
    EXPECT_LE(chunk.size(), TCommPortDriver::kMaxChunkSize);
  }
}

TEST_F(CommPortDriverTest, HoldsBackADeviceThatSendsFasterThanThePollTakes) {
  ASSERT_TRUE(driver_.OpenPort());
  std::string flood;
  for (int i = 0; i < 200000; ++i) flood.push_back(static_cast<char>('a' + i % 26));

  const std::size_t first = device_.Offer(flood);
  ASSERT_LT(first, flood.size());
  // A few turns of the event loop: the poll reads what it may.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const std::size_t second = device_.Offer(std::string_view(flood).substr(first));
  QCoreApplication::processEvents();
  // Room on the line comes only from the port's bounded buffer and from what
  // the poll has passed on; a port that read without bound would have
  // emptied the line.
  EXPECT_LT(second, first / 2 + Joined(chunks_).size());

  ASSERT_TRUE(WaitForDelivered(first + second));
  EXPECT_EQ(Joined(chunks_), flood.substr(0, first + second));
}

TEST_F(CommPortDriverTest, RaisesNoEventWhileNothingArrives) {
  ASSERT_TRUE(driver_.OpenPort());
  QTest::qWait(TCommPortDriver::kPollingDelayMs * 4);
  EXPECT_TRUE(chunks_.empty());
}

TEST_F(CommPortDriverTest, KeepsDeliveringWhileTheReceiverRunsAModalLoop) {
  ASSERT_TRUE(driver_.OpenPort());
  bool second_arrived_inside_first = false;
  QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_, [&](const QByteArray& chunk) {
    if (chunk != "first") return;
    // As a message box would: a local loop inside the receive event.
    device_.Write("second");
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (chunks_.size() >= 2) loop.quit();
    });
    tick.start(5);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    second_arrived_inside_first = chunks_.size() >= 2;
  });

  device_.Write("first");
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_TRUE(second_arrived_inside_first);
  EXPECT_EQ(Joined(chunks_), "firstsecond");
}

TEST_F(CommPortDriverTest, SendsSynchronouslyAndReportsTheCount) {
  ASSERT_TRUE(driver_.OpenPort());
  EXPECT_EQ(driver_.SendBytes("hello", 5), 5);
  EXPECT_EQ(driver_.SendBytes("!", 1), 1);
  ASSERT_TRUE(device_.WaitForReceived(6));
  EXPECT_EQ(device_.Received(), "hello!");
}

TEST_F(CommPortDriverTest, SendsNothingOnceClosed) {
  EXPECT_EQ(driver_.SendBytes("a", 1), 0);
  ASSERT_TRUE(driver_.OpenPort());
  driver_.ClosePort();
  EXPECT_FALSE(driver_.PortIsOpen());
  EXPECT_EQ(driver_.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, ReportsFewerWhenTheDeviceTakesNothingAndSendsNoMoreLater) {
  ASSERT_TRUE(driver_.OpenPort());
  const std::string big(1 << 20, 'z');
  // The device reads nothing, so the line fills up and stays full.
  const auto start = std::chrono::steady_clock::now();
  const int taken = driver_.SendBytes(big.data(), static_cast<int>(big.size()));
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_GT(taken, 0);
  ASSERT_LT(taken, static_cast<int>(big.size()));
  // The output time-out: about half a second, and far from five.
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));

  ASSERT_TRUE(device_.WaitForReceived(static_cast<std::size_t>(taken)));
  EXPECT_EQ(driver_.SendBytes("#", 1), 1);
  ASSERT_TRUE(device_.WaitForReceived(static_cast<std::size_t>(taken) + 1));
  // Every byte reported as sent arrived, and none of the rest.
  EXPECT_EQ(device_.Received(), big.substr(0, static_cast<std::size_t>(taken)) + "#");
}

// Where the bytes to purge wait: in the system's queue, or read by a poll
// and not handed on yet.
enum class WaitingIn { kSystemQueue, kPolled };

std::string Name(WaitingIn where) {
  return where == WaitingIn::kSystemQueue ? "SystemQueue" : "Polled";
}

void PrintTo(WaitingIn where, std::ostream* out) {
  *out << Name(where);
}

class PurgeTest : public CommPortDriverTest, public ::testing::WithParamInterface<WaitingIn> {};

TEST_P(PurgeTest, KeepsSentBytesAndDiscardsWhatWaitsToBeRead) {
  ASSERT_TRUE(driver_.OpenPort());
  QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_, [&](const QByteArray& chunk) {
    if (chunk != "prompt") return;
    ASSERT_EQ(driver_.SendBytes("L", 1), 1);
    device_.Write("junk");
    ASSERT_TRUE(WaitUntilQueuedForProgram(device_, 4));
    if (GetParam() == WaitingIn::kPolled) {
      // One turn at a time, so that a poll reads the bytes but the chunk it
      // cut from them is not delivered yet.
      const QDeadlineTimer deadline(kWaitMs);
      do {
        QCoreApplication::processEvents();
      } while (device_.PendingForProgram() > 0 && !deadline.hasExpired());
      ASSERT_EQ(device_.PendingForProgram(), 0);
    }
    driver_.PurgeQueues();
  });

  device_.Write("prompt");
  ASSERT_TRUE(WaitForDelivered(6));
  device_.Write("after");
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_EQ(Joined(chunks_), "promptafter");
  ASSERT_TRUE(device_.WaitForReceived(1));
  EXPECT_EQ(device_.Received(), "L");
}

// Windows keeps the row it has always had: the other is not proven under
// wine.
const auto kWaitingPlaces =
#ifdef _WIN32
    ::testing::Values(WaitingIn::kSystemQueue);
#else
    ::testing::Values(WaitingIn::kSystemQueue, WaitingIn::kPolled);
#endif

INSTANTIATE_TEST_SUITE_P(CommPortDriver, PurgeTest, kWaitingPlaces, testsupport::CaseName());

TEST_F(CommPortDriverTest, ClosesWhenAReadFindsTheDeviceGone) {
  int lost = 0;
  QObject::connect(&driver_, &TCommPortDriver::PortLost, &driver_, [&] { ++lost; });
  ASSERT_TRUE(driver_.OpenPort());
  // The line is quiet: only the port's descriptor can tell.
  QTest::qWait(2 * TCommPortDriver::kPollingDelayMs);
  device_.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver_.PortIsOpen(); }, kWaitMs));
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(driver_.SendBytes("a", 1), 0);
}

TEST_F(CommPortDriverTest, DeliversWhatTheDeviceSentBeforeItVanished) {
  ASSERT_TRUE(driver_.OpenPort());
  device_.Write("last words\r");
  ASSERT_TRUE(WaitUntilQueuedForProgram(device_, 11));
  // One turn at a time, so that the port reads the bytes, most likely
  // before a poll passes them on.
  const QDeadlineTimer deadline(kWaitMs);
  while (device_.PendingForProgram() > 0 && !deadline.hasExpired()) {
    QCoreApplication::processEvents();
  }
  device_.Vanish();

  ASSERT_TRUE(QTest::qWaitFor([&] { return !driver_.PortIsOpen(); }, kWaitMs));
  ASSERT_TRUE(WaitForDelivered(11));
  EXPECT_EQ(Joined(chunks_), "last words\r");
}

TEST_F(CommPortDriverTest, ClosesWhenASendFindsTheDeviceGone) {
  ASSERT_TRUE(driver_.OpenPort());
  device_.Vanish();
  // No event has run, so only the send can notice.
  EXPECT_EQ(driver_.SendBytes("a", 1), 0);
  EXPECT_FALSE(driver_.PortIsOpen());
}

// --- The poll's grid, the quiet line and the hold-off.

using Clock = TCommPortDriver::Clock;
using Ms = std::chrono::duration<double, std::milli>;
// The system's poll period, written out: taken from the constant under test,
// the grid would follow a wrong period.
constexpr Clock::duration kPeriod = std::chrono::milliseconds(50);
// How far the kernel and a busy event loop may move a write or a poll.
constexpr Ms kTolerance{5};
constexpr Ms kLate{20};

Clock::time_point GridInstantAtOrBefore(Clock::time_point t, Clock::time_point start) {
  return start + ((t - start) / kPeriod) * kPeriod;
}

Ms Since(Clock::time_point t, Clock::time_point from) {
  return std::chrono::duration_cast<Ms>(t - from);
}

struct PlannedWrite {
  double at_ms;  // from the grid's start
  std::string bytes;
};

struct Stamped {
  Clock::time_point at;  // when the write returned
  std::string bytes;
};

struct Delivered {
  Clock::time_point at;
  QByteArray bytes;
};

// Empty when the chunks are those a plain poll every 50 ms on the grid from
// `start` cuts from the writes: each chunk is what was written since the poll
// before it, up to 2048 bytes, delivered just after its grid instant, and
// every grid instant cuts at most one chunk.
std::string DifferenceFromGridPoll(Clock::time_point start, const std::vector<Stamped>& writes,
                                   const std::vector<Delivered>& chunks) {
  std::string sent;
  std::vector<std::size_t> write_end;
  for (const Stamped& write : writes) {
    sent += write.bytes;
    write_end.push_back(sent.size());
  }
  std::string got;
  for (const Delivered& chunk : chunks) got.append(chunk.bytes.constData(), chunk.bytes.size());
  if (got != sent) return "the bytes delivered differ from those written";
  const auto write_of = [&](std::size_t byte) {
    return static_cast<std::size_t>(std::upper_bound(write_end.begin(), write_end.end(), byte) -
                                    write_end.begin());
  };

  std::ostringstream why;
  std::size_t begin = 0;
  bool continuation = false;
  Clock::time_point previous_grid{};
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const Delivered& chunk = chunks[c];
    const std::size_t end = begin + static_cast<std::size_t>(chunk.bytes.size());
    const std::size_t first = write_of(begin);
    const std::size_t last = write_of(end - 1);
    const Clock::time_point grid = GridInstantAtOrBefore(chunk.at, start);
    why << "chunk " << c << " (" << chunk.bytes.size() << " bytes, delivered at "
        << Since(chunk.at, start).count() << " ms): ";
    const auto size = why.tellp();
    if (chunk.bytes.size() > TCommPortDriver::kMaxChunkSize) why << "too big; ";
    if (Since(chunk.at, grid) > kLate) why << "not delivered at a grid instant; ";
    if (c > 0 && grid <= previous_grid) why << "a second chunk from one grid instant; ";
    if (!continuation && Since(writes[first].at, grid - kPeriod) < -kTolerance) {
      why << "holds bytes the poll before would have taken; ";
    }
    if (Since(writes[last].at, grid) > kTolerance) why << "holds bytes written after its poll; ";
    if (c + 1 < chunks.size() && chunk.bytes.size() < TCommPortDriver::kMaxChunkSize) {
      if (end != write_end[last]) {
        why << "cut inside a write; ";
      } else if (Since(writes[last + 1].at, grid) < -kTolerance) {
        why << "left out bytes written before its poll; ";
      }
    }
    if (why.tellp() == size) {
      why.str("");
      why.clear();
    } else {
      return why.str();
    }
    continuation = end != write_end[last];
    previous_grid = grid;
    begin = end;
  }
  return {};
}

struct GridScript {
  const char* name;
  std::vector<PlannedWrite> writes;
};

// Writes that keep well away from the grid's instants: a chunk gathered over
// one period, one right after another, a wake-up after a quiet spell with a
// second write before the next grid instant, a block over 2048 bytes.
GridScript Bursts() {
  std::string block;
  for (int i = 0; i < 3000; ++i) block.push_back(static_cast<char>('A' + i % 26));
  return {"Bursts",
          {{115, "one"},
           {135, "two"},
           {175, "three"},
           {420, "four"},
           {430, "five"},
           {625, block},
           {775, "six"}}};
}

// The device talking at the line rate: 29 bytes every 5 ms, 5,800 bytes/s.
GridScript LineRate() {
  GridScript script{"LineRate", {}};
  for (int i = 0; i < 240; ++i) {
    std::string bytes;
    for (int j = 0; j < 29; ++j) bytes.push_back(static_cast<char>('a' + (i * 29 + j) % 26));
    script.writes.push_back({102.5 + 5.0 * i, bytes});
  }
  return script;
}

class GridTest : public CommPortDriverTest, public ::testing::WithParamInterface<GridScript> {
 protected:
  // Plays the script from another thread against the grid of a fresh open;
  // returns how the chunks differ from a plain 50 ms poll's.
  std::string PlayOnce() {
    chunks_.clear();
    delivered_.clear();
    EXPECT_TRUE(driver_.OpenPort());
    const Clock::time_point start = driver_.GridStart();
    std::vector<Stamped> writes;
    std::size_t total = 0;
    for (const PlannedWrite& write : GetParam().writes) total += write.bytes.size();
    std::atomic<bool> done = false;
    std::thread writer([&] {
      for (const PlannedWrite& write : GetParam().writes) {
        std::this_thread::sleep_until(start +
                                      std::chrono::duration_cast<Clock::duration>(Ms(write.at_ms)));
        const std::size_t taken = device_.Offer(write.bytes);
        writes.push_back({Clock::now(), write.bytes.substr(0, taken)});
      }
      done = true;
    });
    // A plain event loop: QTest's waits sleep between turns, which would
    // move the polls.
    QEventLoop loop;
    const QMetaObject::Connection quit =
        QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &loop, [&] {
          if (Joined(chunks_).size() >= total) loop.quit();
        });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(quit);
    writer.join();
    const bool all = done && Joined(chunks_).size() == total;
    driver_.ClosePort();
    if (!all) return "not everything was delivered";
    return DifferenceFromGridPoll(start, writes, delivered_);
  }

  void SetUp() override {
    CommPortDriverTest::SetUp();
    QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_,
                     [this](const QByteArray& chunk) {
                       delivered_.push_back({Clock::now(), chunk});
                     });
  }

  std::vector<Delivered> delivered_;
};

TEST_P(GridTest, CutsTheChunksAPlain50MsPollCuts) {
  // A write's moment is taken after pty_host's answer and wine's timers fire
  // late under load: at the line rate, with a write every 5 ms, that blurs
  // the line between two chunks by more than the tolerance.
  if (testsupport::UnderWine() && std::string(GetParam().name) == "LineRate") {
    GTEST_SKIP() << "under wine the moments of writes and polls are not sharp enough";
  }
  // A loaded machine may move a write or a poll by more than the tolerance;
  // a fault in the driver shows in every round.
  std::string difference;
  for (int round = 0; round < 3; ++round) {
    difference = PlayOnce();
    if (difference.empty()) break;
  }
  EXPECT_EQ(difference, "");
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, GridTest, ::testing::Values(Bursts(), LineRate()),
                         testsupport::CaseName());

// Which of the driver's wake-ups are armed.
struct Armed {
  bool poll = false;
  bool reopen = false;
  bool readable = false;
};

Armed WhatRuns(const TCommPortDriver& driver) {
  Armed armed;
  if (const auto* poll = driver.findChild<QTimer*>(QStringLiteral("poll"))) {
    armed.poll = poll->isActive();
  }
  if (const auto* reopen = driver.findChild<QTimer*>(QStringLiteral("reopen"))) {
    armed.reopen = reopen->isActive();
  }
  if (const auto* readable = driver.findChild<QSocketNotifier*>(QStringLiteral("readable"))) {
    armed.readable = readable->isEnabled();
  }
  return armed;
}

#ifdef _WIN32
// Nothing to sleep on without overlapped waits: the grid's timer polls on.
TEST_F(CommPortDriverTest, PollsAQuietLineOnTheGrid) {
  ASSERT_TRUE(driver_.OpenPort());
  QTest::qWait(3 * TCommPortDriver::kPollingDelayMs);
  const Armed armed = WhatRuns(driver_);
  EXPECT_TRUE(armed.poll);
  EXPECT_FALSE(armed.readable);
  EXPECT_FALSE(armed.reopen);
  EXPECT_TRUE(chunks_.empty());

  device_.Write("wake");
  ASSERT_TRUE(WaitForDelivered(4));
  EXPECT_EQ(Joined(chunks_), "wake");
}
#else
TEST_F(CommPortDriverTest, WaitsOnThePortNotOnATimerWhileTheLineIsQuiet) {
  ASSERT_TRUE(driver_.OpenPort());
  const auto waiting = [&] {
    const Armed armed = WhatRuns(driver_);
    return armed.readable && !armed.poll && !armed.reopen;
  };
  ASSERT_TRUE(QTest::qWaitFor(waiting, kWaitMs));
  QTest::qWait(3 * TCommPortDriver::kPollingDelayMs);
  EXPECT_TRUE(waiting());
  EXPECT_TRUE(chunks_.empty());

  device_.Write("wake");
  ASSERT_TRUE(WaitForDelivered(4));
  EXPECT_EQ(Joined(chunks_), "wake");
  // The next poll finds nothing and the driver sleeps on the port again.
  EXPECT_TRUE(QTest::qWaitFor(waiting, kWaitMs));
}
#endif

TEST_F(CommPortDriverTest, HeldReadsNothingAndReleasedDeliversInOrder) {
  ASSERT_TRUE(driver_.OpenPort());
  device_.Write("before|");
  ASSERT_TRUE(WaitForDelivered(7));

  driver_.HoldReceiving(true);
  device_.Write("while held|");
  QTest::qWait(4 * TCommPortDriver::kPollingDelayMs);
  EXPECT_EQ(Joined(chunks_), "before|");
  EXPECT_EQ(device_.PendingForProgram(), 11);
  const Armed held = WhatRuns(driver_);
  EXPECT_FALSE(held.poll);
  EXPECT_FALSE(held.readable);
  EXPECT_FALSE(held.reopen);

  driver_.HoldReceiving(false);
  device_.Write("after");
  ASSERT_TRUE(WaitForDelivered(23));
  EXPECT_EQ(Joined(chunks_), "before|while held|after");
}

TEST_F(CommPortDriverTest, AHoldFromTheReceiverKeepsTheRestOnTheLine) {
  ASSERT_TRUE(driver_.OpenPort());
  std::string sent;
  for (int i = 0; i < 3 * TCommPortDriver::kMaxChunkSize; ++i) {
    sent.push_back(static_cast<char>('a' + i % 26));
  }
  // What the test saw while the hold stood, checked once everything came.
  struct WhileHeld {
    bool released = false;
    std::size_t chunks = 0;
    int on_the_line = 0;
    Armed armed;
  } seen;
  // As the core does when its input is full: hold inside the receive event,
  // release later from the loop.
  QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_, [&](const QByteArray&) {
    if (chunks_.size() != 1) return;
    driver_.HoldReceiving(true);
    QTimer::singleShot(6 * TCommPortDriver::kPollingDelayMs, &driver_, [&] {
      seen.chunks = chunks_.size();
      // The rest waits in the system's queue (what FIONREAD sees of it).
      seen.on_the_line = device_.PendingForProgram();
      seen.armed = WhatRuns(driver_);
      seen.released = true;
      driver_.HoldReceiving(false);
    });
  });
  ASSERT_EQ(device_.Offer(sent), sent.size());

  ASSERT_TRUE(WaitForDelivered(sent.size()))
      << "delivered " << Joined(chunks_).size() << " of " << sent.size() << " in " << chunks_.size()
      << " chunks; released: " << seen.released;
  EXPECT_EQ(Joined(chunks_), sent);
  ASSERT_TRUE(seen.released);
  EXPECT_EQ(seen.chunks, 1u);
  EXPECT_GT(seen.on_the_line, 0) << "first chunk: " << chunks_.front().size() << " bytes";
  EXPECT_FALSE(seen.armed.poll);
  EXPECT_FALSE(seen.armed.readable);
}

// --- The port coming back.

// A port name that the test points at one pseudo-terminal or another, as a
// udev name follows whatever adapter is plugged in.
class ComesBackTest : public CommPortDriverTest {
 protected:
  explicit ComesBackTest(Line line = Line::kPseudoTerminal) : CommPortDriverTest(line) {}

  void SetUp() override {
    CommPortDriverTest::SetUp();
    link_ = port_name_.Path();
    driver_.SetComPort(link_);
    QObject::connect(&driver_, &TCommPortDriver::PortLost, &driver_, [this] { ++lost_; });
    QObject::connect(&driver_, &TCommPortDriver::PortOpened, &driver_, [this] { ++opened_; });
    QObject::connect(&driver_, &TCommPortDriver::OpenFailed, &driver_,
                     [this](const commport::OpenFailure& failure) {
                       failures_.push_back(commport::OpenFailureText(failure));
                       kinds_.push_back(failure.kind);
                     });
  }

  void PointAt(const PtyDevice& target) { port_name_.PointAt(target); }

  // Both ways through the port, with the line settings of a fresh open.
  void ExpectInUse(PtyDevice& target) {
    EXPECT_EQ(target.Line().input_baud, 57600);
    const std::size_t before = Joined(chunks_).size();
    target.Write("back");
    ASSERT_TRUE(WaitForDelivered(before + 4));
    EXPECT_EQ(Joined(chunks_).substr(before), "back");
    EXPECT_EQ(driver_.SendBytes("ok", 2), 2);
    ASSERT_TRUE(target.WaitForReceived(2));
    EXPECT_EQ(target.Received(), "ok");
  }

  bool WaitForOpened() {
    return QTest::qWaitFor([&] { return opened_ > 0; }, kWaitMs);
  }

  testsupport::PortName port_name_;
  QString link_;
  int lost_ = 0;
  int opened_ = 0;
  std::vector<QString> failures_;
  std::vector<commport::OpenFailureKind> kinds_;
};

TEST_F(ComesBackTest, OpensOnceTheDeviceAppears) {
  EXPECT_FALSE(driver_.OpenPort());
  const Clock::time_point failed = Clock::now();
  EXPECT_TRUE(WhatRuns(driver_).reopen);
  PointAt(device_);
  ASSERT_TRUE(WaitForOpened());
  // At the first retry, a second after the failure.
  const Ms until_opened = Since(Clock::now(), failed);
  EXPECT_GE(until_opened, Ms(900));
  EXPECT_LT(until_opened, Ms(1900));
  EXPECT_TRUE(driver_.PortIsOpen());
  EXPECT_EQ(opened_, 1);
  EXPECT_FALSE(WhatRuns(driver_).reopen);
  ExpectInUse(device_);
}

TEST_F(ComesBackTest, TakesThePortOnceAnotherProgramLetsItGo) {
  if (testsupport::UnderWine()) GTEST_SKIP() << testsupport::kWineSharesPorts;
  PointAt(device_);
  TCommPortDriver other_program;
  other_program.SetComPort(link_);
  ASSERT_TRUE(other_program.OpenPort());
  EXPECT_FALSE(driver_.OpenPort());
  QTest::qWait(TCommPortDriver::kReopenDelayMs + 200);
  EXPECT_FALSE(driver_.PortIsOpen());

  other_program.ClosePort();
  ASSERT_TRUE(WaitForOpened());
  ExpectInUse(device_);
}

TEST_F(ComesBackTest, OpensTheNewDeviceAfterTheOldOneWent) {
  PointAt(device_);
  ASSERT_TRUE(driver_.OpenPort());
  device_.Vanish();
  // Its name goes with it, as a udev link does: another pseudo-terminal may
  // soon get the same number.
  port_name_.Remove();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost_ == 1; }, kWaitMs));
  EXPECT_FALSE(driver_.PortIsOpen());
  EXPECT_TRUE(WhatRuns(driver_).reopen);
  // Retries that find nothing say so once: the first, and none of the
  // next two.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !failures_.empty(); }, kWaitMs));
  QTest::qWait(2 * TCommPortDriver::kReopenDelayMs + 200);
  EXPECT_EQ(failures_.size(), 1u);
  EXPECT_EQ(opened_, 0);

  PtyDevice replugged;
  // What a device sent before the port was opened is purged, as at start-up.
  replugged.Write("stale");
  PointAt(replugged);
  ASSERT_TRUE(WaitForOpened());
  EXPECT_EQ(lost_, 1);
  ExpectInUse(replugged);
  EXPECT_EQ(Joined(chunks_), "back");
}

// The UART stands behind the Unix device's descriptor calls.
#ifndef _WIN32

// The device goes while the receiver holds the port, with a line of it read
// but not yet handed on.
struct HeldLossCase {
  const char* name;
  bool reopened_before_release;
  std::string after_first;  // delivered after the first chunk
  int opened;               // re-opens by the time it was delivered
};

class HeldLossTest : public ComesBackTest, public ::testing::WithParamInterface<HeldLossCase> {
 protected:
  HeldLossTest() : ComesBackTest(Line::kUart) {}
};

TEST_P(HeldLossTest, TheReleaseHandsOnWhatTheReopenHasNotDropped) {
  const HeldLossCase& c = GetParam();
  PointAt(device_);
  ASSERT_TRUE(driver_.OpenPort());
  // As the core does when its input is full: held from the receive event.
  QObject::connect(&driver_, &TCommPortDriver::ReceiveData, &driver_, [&](const QByteArray&) {
    if (chunks_.size() == 1) driver_.HoldReceiving(true);
  });
  device_.Write("first");
  ASSERT_TRUE(WaitForDelivered(5));
  device_.Write("last words\r");
  ASSERT_TRUE(WaitUntilQueuedForProgram(device_, 11));
  // The adapter is pulled: the send fails, and what the port holds is read
  // as the port goes.
  uart_->FailNextWrite();
  EXPECT_EQ(driver_.SendBytes("L", 1), 0);
  ASSERT_EQ(lost_, 1);
  EXPECT_EQ(device_.PendingForProgram(), 0);
  if (c.reopened_before_release) {
    ASSERT_TRUE(WaitForOpened());
    device_.Write("back");
  }
  // The loop runs on while held, and hands nothing on.
  QTest::qWait(2 * TCommPortDriver::kPollingDelayMs);
  EXPECT_EQ(Joined(chunks_), "first");

  driver_.HoldReceiving(false);
  ASSERT_TRUE(WaitForDelivered(5 + c.after_first.size()))
      << "delivered: " << ::testing::PrintToString(Joined(chunks_));
  EXPECT_EQ(Joined(chunks_), "first" + c.after_first);
  EXPECT_EQ(opened_, c.opened);
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, HeldLossTest,
    ::testing::Values(HeldLossCase{.name = "ReleasedWhileLost",
                                   .reopened_before_release = false,
                                   .after_first = "last words\r",
                                   .opened = 0},
                      // As at start-up: what came before the port opened is gone.
                      HeldLossCase{.name = "ReleasedOnceReopened",
                                   .reopened_before_release = true,
                                   .after_first = "back",
                                   .opened = 1}),
    testsupport::CaseName());

// --- What a pseudo-terminal hides: a UART's transmit queue and its line, at
// 57600 baud.

class UartTest : public CommPortDriverTest {
 protected:
  UartTest() : CommPortDriverTest(Line::kUart) {}
};

TEST_F(UartTest, OpenRaisesDtrAndRtsAndEmptiesBothQueues) {
  ASSERT_TRUE(driver_.OpenPort());
  EXPECT_EQ(uart_->Requests(), (std::vector<std::string>{"raise DTR RTS", "flush both"}));
}

TEST_F(UartTest, APurgeLeavesWhatWasSentAlone) {
  ASSERT_TRUE(driver_.OpenPort());
  uart_->ForgetRequests();
  // An image's tail, a byte a send as the transfer sends it, and at once the
  // completion's purge.
  std::string tail;
  for (int i = 0; i < 1000; ++i) tail.push_back(static_cast<char>('0' + i % 64));
  for (const char byte : tail) ASSERT_EQ(driver_.SendBytes(&byte, 1), 1);
  ASSERT_GT(uart_->Queued(), 0u) << "the tail must still be on its way";
  driver_.PurgeQueues();
  EXPECT_EQ(uart_->Requests(), (std::vector<std::string>{"flush input"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return uart_->Queued() == 0; }, kWaitMs));
  EXPECT_EQ(uart_->OnTheLine(), tail);
}

TEST_F(UartTest, TheOutputTimeOutRunsFromTheLastByteTaken) {
  ASSERT_TRUE(driver_.OpenPort());
  // The device takes 2048 bytes at the line rate, some 360 ms, then no more.
  uart_->StallAfter(2048);
  const std::string image(16 * 1024, 'i');
  const Clock::time_point start = Clock::now();
  const int taken = driver_.SendBytes(image.data(), static_cast<int>(image.size()));
  const Clock::time_point returned = Clock::now();

  // Every byte reported as sent was taken: it is on the line or queued.
  EXPECT_EQ(static_cast<std::size_t>(taken), uart_->OnTheLine().size() + uart_->Queued());
  EXPECT_EQ(uart_->OnTheLine(), image.substr(0, 2048));
  EXPECT_GE(Since(uart_->LastTaken(), start), Ms(200));
  const Ms waited = Since(returned, uart_->LastTaken());
  EXPECT_GE(waited, Ms(450));
  EXPECT_LT(waited, Ms(2500));
}

// A run of a transfer's bytes goes out as one write of one byte after the
// other, in order, and ends at the first byte not taken: on a stalled line
// once the output time-out has passed, on a pulled adapter at once.
struct EachByteCase {
  const char* name;
  std::size_t stall_after;  // bytes the line takes
  bool pulled;              // the first write fails as when the adapter goes
  std::size_t run;
  int taken;
  bool open_after;
};

class EachByteTest : public UartTest, public ::testing::WithParamInterface<EachByteCase> {};

TEST_P(EachByteTest, SendsOneWriteAByteUpToTheFirstNotTaken) {
  const EachByteCase& c = GetParam();
  ASSERT_TRUE(driver_.OpenPort());
  int lost = 0;
  QObject::connect(&driver_, &TCommPortDriver::PortLost, &driver_, [&] { ++lost; });
  uart_->StallAfter(c.stall_after);
  if (c.pulled) uart_->FailNextWrite();
  std::string run;
  for (std::size_t i = 0; i < c.run; ++i) run.push_back(static_cast<char>('!' + i % 90));
  const int taken = driver_.SendEachByte(run.data(), static_cast<int>(run.size()));

  EXPECT_EQ(taken, c.taken);
  for (const std::size_t size : uart_->WriteSizes()) ASSERT_EQ(size, 1u);
  // One write for each byte taken, and one for the byte refused.
  const std::size_t refused = static_cast<std::size_t>(c.taken) < c.run ? 1 : 0;
  EXPECT_EQ(uart_->WriteSizes().size(), static_cast<std::size_t>(c.taken) + refused);
  EXPECT_EQ(driver_.PortIsOpen(), c.open_after);
  EXPECT_EQ(lost, c.open_after ? 0 : 1);
  if (!c.open_after) return;
  EXPECT_EQ(static_cast<std::size_t>(taken), uart_->OnTheLine().size() + uart_->Queued());
  if (c.stall_after < c.run) {
    EXPECT_EQ(uart_->OnTheLine(), run.substr(0, c.stall_after));
  } else {
    ASSERT_TRUE(QTest::qWaitFor([&] { return uart_->Queued() == 0; }, kWaitMs));
    EXPECT_EQ(uart_->OnTheLine(), run);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, EachByteTest,
    ::testing::Values(EachByteCase{.name = "LineRuns",
                                   .stall_after = std::numeric_limits<std::size_t>::max(),
                                   .pulled = false,
                                   .run = 300,
                                   .taken = 300,
                                   .open_after = true},
                      // Nothing leaves: the queue takes what it holds, and the
                      // next byte waits out the time-out and is refused.
                      EachByteCase{.name = "LineStalls",
                                   .stall_after = 0,
                                   .pulled = false,
                                   .run = 5000,
                                   .taken = static_cast<int>(FakeUart::kQueueSize),
                                   .open_after = true},
                      EachByteCase{.name = "AdapterPulled",
                                   .stall_after = std::numeric_limits<std::size_t>::max(),
                                   .pulled = true,
                                   .run = 300,
                                   .taken = 0,
                                   .open_after = false}),
    testsupport::CaseName());

// Before a port is let go, its output is waited for: all of it on the line,
// or a stalled line reported.
struct OutputSentCase {
  const char* name;
  std::size_t stall_after;  // bytes the line takes
  bool sent;
  std::vector<std::string> requests;
  bool waits_out_the_time;  // returns only once the time is up
};

class OutputSentTest : public UartTest, public ::testing::WithParamInterface<OutputSentCase> {};

TEST_P(OutputSentTest, WaitsUntilTheLastByteHasLeft) {
  const OutputSentCase& c = GetParam();
  ASSERT_TRUE(driver_.OpenPort());
  uart_->ForgetRequests();
  uart_->StallAfter(c.stall_after);
  const std::string image(2000, 'i');  // some 350 ms at the line rate
  ASSERT_EQ(driver_.SendBytes(image.data(), static_cast<int>(image.size())), 2000);
  constexpr std::chrono::seconds kTimeOut(1);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(driver_.WaitForOutputSent(kTimeOut), c.sent);
  const Ms waited = Since(Clock::now(), start);
  EXPECT_EQ(uart_->OnTheLine(), image.substr(0, std::min(c.stall_after, image.size())));
  EXPECT_EQ(uart_->Requests(), c.requests);
  // Bounded from above far beyond what a busy machine adds: a wait that
  // ignored its time would run to the UART's own end of patience.
  EXPECT_LT(waited, 5 * kTimeOut);
  if (c.waits_out_the_time) {
    EXPECT_GE(waited, kTimeOut);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, OutputSentTest,
    ::testing::Values(OutputSentCase{.name = "LineRuns",
                                     .stall_after = std::numeric_limits<std::size_t>::max(),
                                     .sent = true,
                                     .requests = {"drain"},
                                     .waits_out_the_time = false},
                      OutputSentCase{.name = "LineStalls",
                                     .stall_after = 500,
                                     .sent = false,
                                     .requests = {},
                                     .waits_out_the_time = true}),
    testsupport::CaseName());

// A transfer through the core is complete only once its last byte has left
// the UART: what a pulled adapter's queue still held never reaches the device.
struct QueuedTailCase {
  const char* name;
  std::size_t bytes_short;  // of the image's wire form, that never leave; 0: none
  std::vector<std::string> boxes;
};

class QueuedTailTest : public UartTest, public ::testing::WithParamInterface<QueuedTailCase> {};

TEST_P(QueuedTailTest, TransferIsCompleteOnceTheLastByteHasLeft) {
  const QueuedTailCase& c = GetParam();
  testsupport::ScratchDirectory scratch;
  std::string image = "S00600004844521B\r\n";
  for (int i = 0; i < 100; ++i) image += "S1130000285F245F2212226A000424290008237C2A\r\n";
  image += "S9030000FC\r\n";
  scratch.Write("logo.hex", image);
  const std::string wire = testsupport::ImageWireForm(image, testsupport::ImageWalk::kLinePaced);

  testsupport::EventLog log;
  testsupport::FakeWindow window(log);
  control::LinkState link;
  link.ImageFileName = "logo.hex";
  control::DeviceControl control(imageloader::kProfile, link, driver_, window);
  ASSERT_TRUE(driver_.OpenPort());
  if (c.bytes_short > 0) uart_->StallAfter(wire.size() - c.bytes_short);
  control.StartDialogue();
  const std::string prompt = "Download Now\r";
  control.CommPortDriverReceiveData(prompt.data(), static_cast<std::int32_t>(prompt.size()));

  EXPECT_EQ(window.boxes, c.boxes);
  EXPECT_EQ(uart_->OnTheLine(), wire.substr(0, wire.size() - c.bytes_short));
  EXPECT_EQ(link.Active, c.bytes_short > 0);
}

INSTANTIATE_TEST_SUITE_P(CommPortDriver, QueuedTailTest,
                         ::testing::Values(QueuedTailCase{"Sent", 0, {"Transfer Compelete"}},
                                           QueuedTailCase{
                                               "TailNeverLeft", 300, {"Transfer Error(not sent)"}}),
                         testsupport::CaseName());

// --- What the port was before, and what is no port.

TEST_F(CommPortDriverTest, ClosingPutsBackTheSettingsTheDeviceHad) {
  const int slave = ::open(QFile::encodeName(device_.SlavePath()).constData(),
                           O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // Another program's settings: 9600 baud, 7E2, hardware flow, echo.
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
  before.c_lflag |= ECHO | ICANON;
  ::cfsetispeed(&before, B9600);
  ::cfsetospeed(&before, B9600);
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(slave, &before), 0);

  ASSERT_TRUE(driver_.OpenPort());
  EXPECT_EQ(device_.Line().output_baud, 57600);
  driver_.ClosePort();

  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  ::close(slave);
  EXPECT_EQ(::cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

enum class NotAPort { kRegularFile, kNullDevice, kFifo, kFolder };

struct NotAPortCase {
  const char* name;
  NotAPort what;
  const char* said;
};

class NotASerialDeviceTest : public ::testing::TestWithParam<NotAPortCase> {};

TEST_P(NotASerialDeviceTest, IsRefusedAsNoSerialDevice) {
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("port"));
  switch (GetParam().what) {
    case NotAPort::kRegularFile: {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      break;
    }
    case NotAPort::kNullDevice:
      path = QStringLiteral("/dev/null");
      break;
    case NotAPort::kFifo:
      ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
      break;
    case NotAPort::kFolder:
      ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("port")));
      break;
  }
  TCommPortDriver driver;
  driver.SetComPort(path);
  std::vector<QString> failures;
  QObject::connect(&driver, &TCommPortDriver::OpenFailed, &driver,
                   [&](const commport::OpenFailure& failure) {
                     EXPECT_EQ(failure.kind, commport::OpenFailureKind::kNotASerialDevice);
                     failures.push_back(commport::OpenFailureText(failure));
                   });

  EXPECT_FALSE(driver.OpenPort());

  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].toStdString(), QStringLiteral("cannot open %1: not a serial device (%2)")
                                           .arg(path, QLatin1String(GetParam().said))
                                           .toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    CommPortDriver, NotASerialDeviceTest,
    ::testing::Values(
        NotAPortCase{
            .name = "RegularFile", .what = NotAPort::kRegularFile, .said = "it is a regular file"},
        NotAPortCase{.name = "NullDevice",
                     .what = NotAPort::kNullDevice,
                     .said = "it is a device that is no terminal"},
        NotAPortCase{.name = "Fifo", .what = NotAPort::kFifo, .said = "it is a FIFO"},
        NotAPortCase{.name = "Folder", .what = NotAPort::kFolder, .said = "it is a folder"}),
    testsupport::CaseName());

#endif  // _WIN32

// --- Why the port did not open.

enum class Trouble { kNoSuchDevice, kPermissionDenied, kHeldByAnotherProgram };

void PrintTo(Trouble trouble, std::ostream* out) {
  switch (trouble) {
    case Trouble::kNoSuchDevice:
      *out << "NoSuchDevice";
      break;
    case Trouble::kPermissionDenied:
      *out << "PermissionDenied";
      break;
    case Trouble::kHeldByAnotherProgram:
      *out << "HeldByAnotherProgram";
      break;
  }
}

struct TroubleCase {
  const char* name;
  Trouble trouble;
  std::vector<std::string> said;
};

class OpenFailureTest : public ComesBackTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(OpenFailureTest, SaysWhyOnceWhileRetrying) {
  std::unique_ptr<TCommPortDriver> other_program;
  switch (GetParam().trouble) {
    case Trouble::kNoSuchDevice:
      break;
    case Trouble::kPermissionDenied:
#ifdef _WIN32
      GTEST_FAIL() << "Windows has no device permissions of its own to refuse";
#else
      if (testsupport::RanAsUnprivilegedUser()) return;
      PointAt(device_);
      ASSERT_EQ(::chmod(QFile::encodeName(device_.SlavePath()).constData(), 0), 0);
#endif
      break;
    case Trouble::kHeldByAnotherProgram:
      if (testsupport::UnderWine()) GTEST_SKIP() << testsupport::kWineSharesPorts;
      PointAt(device_);
      other_program = std::make_unique<TCommPortDriver>();
      other_program->SetComPort(link_);
      ASSERT_TRUE(other_program->OpenPort());
      break;
  }
  EXPECT_FALSE(driver_.OpenPort());
  QTest::qWait(2 * TCommPortDriver::kReopenDelayMs + 200);
  ASSERT_EQ(failures_.size(), 1u);
  const commport::OpenFailureKind kinds[] = {
      commport::OpenFailureKind::kNoSuchDevice,
      commport::OpenFailureKind::kPermissionDenied,
      commport::OpenFailureKind::kHeldByAnotherProgram,
  };
  EXPECT_EQ(kinds_[0], kinds[static_cast<int>(GetParam().trouble)]);
  const std::string reason = failures_[0].toStdString();
  EXPECT_NE(reason.find(link_.toStdString()), std::string::npos) << reason;
  for (const std::string& words : GetParam().said) {
    EXPECT_NE(reason.find(words), std::string::npos) << reason;
  }
}

// In the words of each system: Windows says "access denied" for a port that
// another program has open.
const auto kTroubles =
#ifdef _WIN32
    ::testing::Values(TroubleCase{"NoSuchPort", Trouble::kNoSuchDevice, {"no such port"}},
                      TroubleCase{"HeldByAnotherProgram",
                                  Trouble::kHeldByAnotherProgram,
                                  {"access denied", "held by another program"}});
#else
    ::testing::Values(
        TroubleCase{"NoSuchDevice", Trouble::kNoSuchDevice, {"no such device"}},
        TroubleCase{"PermissionDenied", Trouble::kPermissionDenied, {"permission denied", "group"}},
        TroubleCase{"HeldByAnotherProgram",
                    Trouble::kHeldByAnotherProgram,
                    {"held by commport_tests, process ", "(lock file "}});
#endif

INSTANTIATE_TEST_SUITE_P(CommPortDriver, OpenFailureTest, kTroubles, testsupport::CaseName());

}  // namespace
}  // namespace commporttest
