#include "flash/flash_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flash/command_line.h"
#include "flash/event_log.h"
#include "flash/tests/captured_streams.h"
#include "flash/tests/loader_player.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/wire_oracle.h"

namespace flashtest {
namespace {

using flash::Options;
using flash::OutputForm;
using flash::RunFlash;
using testsupport::PrintTo;
using namespace std::chrono_literals;

constexpr std::string_view kSmallImage =
    "S00600004844521B\n"
    "S1050000AABB95\n"
    "S1050002CCDD4F\n"
    "S9030000FC\n";

// An image far larger than a pseudo-terminal holds, so that part of it is
// still to go when the device goes away.
std::string LargeImage() {
  std::string image = "S00600004844521B\n";
  char record[64];
  for (unsigned i = 0; i < 3000; ++i) {
    const unsigned address = (i * 16) & 0xFFFF;
    unsigned sum = 0x13 + (address >> 8) + (address & 0xFF);
    std::string data;
    for (unsigned b = 0; b < 16; ++b) {
      const unsigned byte = (i + b) & 0xFF;
      sum += byte;
      std::snprintf(record, sizeof record, "%02X", byte);
      data += record;
    }
    std::snprintf(record, sizeof record, "S113%04X%s%02X\n", address, data.c_str(),
                  0xFF - (sum & 0xFF));
    image += record;
  }
  return image + "S9030000FC\n";
}

// Ends a run that would hang with SIGINT, which the run answers by ending
// every port: the test then fails on the status instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::raise(SIGINT);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

struct Summary {
  std::string port;
  int status = -1;
  std::string text;
};

// The summary lines of text output, in their order:
// "korvel-flash: PORT: status N, TEXT".
std::vector<Summary> SummariesOf(const std::string& out) {
  constexpr std::string_view kStart = "korvel-flash: ";
  constexpr std::string_view kStatus = ": status ";
  std::vector<Summary> summaries;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kStart)) continue;
    const auto status_at = line.find(kStatus);
    const auto text_at = line.find(", ", status_at);
    if (status_at == std::string::npos || text_at == std::string::npos) continue;
    const std::string number =
        line.substr(status_at + kStatus.size(), text_at - status_at - kStatus.size());
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    summaries.push_back({.port = line.substr(kStart.size(), status_at - kStart.size()),
                         .status = std::stoi(number),
                         .text = line.substr(text_at + 2)});
  }
  return summaries;
}

// The string of a JSON line's "text", its escapes undone; nothing when the
// line has none or it does not end.
std::optional<std::string> JsonText(std::string_view line) {
  constexpr std::string_view kKey = "\"text\":\"";
  const auto start = line.find(kKey);
  if (start == std::string_view::npos) return std::nullopt;
  std::string text;
  for (std::size_t i = start + kKey.size(); i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return text;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (line[i]) {
      case 'u': {
        if (i + 4 >= line.size()) return std::nullopt;
        const auto unit = std::stoul(std::string(line.substr(i + 1, 4)), nullptr, 16);
        i += 4;
        // Only what the device's ASCII can give: a test line has no more.
        if (unit >= 0x80) return std::nullopt;
        text += static_cast<char>(unit);
        break;
      }
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      default:
        text += line[i];
    }
  }
  return std::nullopt;
}

class FlashRunTest : public ::testing::Test {
 protected:
  FlashRunTest() { scratch_.Write("image.hex", kSmallImage); }

  static std::string SmallImageWire() {
    return testsupport::ImageWireForm(kSmallImage, testsupport::ImageWalk::kLinePaced);
  }

  // Runs korvel-flash on `ports` with the image as written.
  int Run(const std::vector<std::string>& ports, std::chrono::milliseconds timeout,
          OutputForm form = {}) {
    Options options;
    options.ports = ports;
    options.image = (scratch_.Path() / "image.hex").string();
    options.timeout = timeout;
    options.wait_complete = true;
    form.several_ports = ports.size() > 1;
    const Watchdog watchdog(30s);
    return RunFlash(options, form, streams_.Out(), streams_.Err());
  }

  testsupport::ScratchDirectory scratch_;
  Streams streams_;
};

enum class Device { kFlashes, kSilent, kVanishes, kAbsent };

struct WorstCase {
  const char* name;
  std::vector<Device> devices;  // in the order of the command line
  std::vector<int> statuses;    // each port's own
  int status;                   // the run's
};

class WorstPortTest : public FlashRunTest, public ::testing::WithParamInterface<WorstCase> {};

TEST_P(WorstPortTest, TheRunEndsWithTheWorstStatusOfItsPorts) {
  const WorstCase& c = GetParam();
  scratch_.Write("image.hex", LargeImage());
  const std::string wire =
      testsupport::ImageWireForm(LargeImage(), testsupport::ImageWalk::kLinePaced);
  std::vector<std::unique_ptr<LoaderPlayer>> players;
  std::vector<std::string> ports;
  for (const Device device : c.devices) {
    if (device == Device::kAbsent) {
      ports.push_back((scratch_.Path() / ("no-such-tty-" + std::to_string(ports.size()))).string());
      continue;
    }
    const LoaderEnd end = device == Device::kFlashes  ? LoaderEnd::kFlashed
                          : device == Device::kSilent ? LoaderEnd::kSilent
                                                      : LoaderEnd::kVanishesInImage;
    players.push_back(std::make_unique<LoaderPlayer>(LoaderRoad{.end = end, .image_wire = wire}));
    ports.push_back(players.back()->Port());
  }

  // The silent ones wait it out; the others answer each step at once, yet a
  // loaded machine may take a few seconds to carry a large image through
  // three ports at once.
  const int status = Run(ports, 8s);

  for (const auto& player : players) EXPECT_TRUE(player->Finish()) << player->Fault();
  EXPECT_EQ(status, c.status) << streams_.ErrText();
  std::vector<int> statuses;
  for (const Summary& summary : SummariesOf(streams_.OutText())) statuses.push_back(summary.status);
  EXPECT_EQ(statuses, c.statuses) << streams_.OutText();
}

INSTANTIATE_TEST_SUITE_P(
    Flash, WorstPortTest,
    ::testing::Values(WorstCase{.name = "EveryPortFlashed",
                                .devices = {Device::kFlashes, Device::kFlashes},
                                .statuses = {0, 0},
                                .status = 0},
                      WorstCase{.name = "ATransferErrorFirst",
                                .devices = {Device::kVanishes, Device::kFlashes},
                                .statuses = {1, 0},
                                .status = 1},
                      WorstCase{.name = "ATimeOutLast",
                                .devices = {Device::kFlashes, Device::kVanishes, Device::kSilent},
                                .statuses = {0, 1, 3},
                                .status = 3},
                      WorstCase{.name = "ATimeOutOverTheTransferErrorAfterIt",
                                .devices = {Device::kSilent, Device::kVanishes, Device::kFlashes},
                                .statuses = {3, 1, 0},
                                .status = 3},
                      WorstCase{.name = "NoPortInTheMiddle",
                                .devices = {Device::kSilent, Device::kAbsent, Device::kVanishes},
                                .statuses = {3, 4, 1},
                                .status = 4}),
    testsupport::CaseName());

TEST_F(FlashRunTest, EveryControlByteIsEscapedInJson) {
  // All but NUL, CR and LF, which end a line or are left out of it.
  std::string controls;
  for (char byte = 1; byte < 0x20; ++byte) {
    if (byte != '\r' && byte != '\n') controls += byte;
  }
  const std::string device_line = "<" + controls + "\x7f>";
  LoaderPlayer device({.banner_line = device_line, .image_wire = SmallImageWire()});

  const int status = Run({device.Port()}, 20s, {.json = true});

  EXPECT_TRUE(device.Finish()) << device.Fault();
  EXPECT_EQ(status, flash::kExitFlashed) << streams_.ErrText();
  const std::string out = streams_.OutText();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    ASSERT_TRUE(byte >= 0x20 || byte == '\n')
        << "a raw 0x" << std::hex << int{byte} << " at " << std::dec << i << " of the JSON output";
  }
  // Escaped, not dropped: the line reads back as the device sent it.
  std::istringstream lines(out);
  int carrying = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"kind\":\"line\"") != std::string::npos && JsonText(line) == device_line) {
      ++carrying;
    }
  }
  EXPECT_EQ(carrying, 1) << out;
}

TEST_F(FlashRunTest, TheTimeOutBoundsEachStepNotTheWholeRun) {
  constexpr auto kTimeout = 2s;
  // Seven pauses of a quarter of the time-out: boot, three erases, the
  // erase's end, the download prompt and the report of the flash.
  LoaderPlayer device({.pause = 500ms, .erase_prompts = 3, .image_wire = SmallImageWire()});
  const auto started = std::chrono::steady_clock::now();

  const int status = Run({device.Port()}, kTimeout);

  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(device.Finish()) << device.Fault();
  ASSERT_GT(took, kTimeout) << "the steps together did not outlast the time-out";
  EXPECT_EQ(status, flash::kExitFlashed) << streams_.ErrText();
  const std::vector<Summary> summaries = SummariesOf(streams_.OutText());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].status, flash::kExitFlashed) << summaries[0].text;
}

TEST_F(FlashRunTest, ASilentStepTimesOut) {
  // Boots and erases at once, then never asks for the image.
  LoaderPlayer device({.end = LoaderEnd::kSilentAtImage, .pause = 50ms});

  const auto started = std::chrono::steady_clock::now();

  const int status = Run({device.Port()}, 1s);

  // Bounded from above only, and generously: a loaded machine is slow, never early.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
  EXPECT_TRUE(device.Finish()) << device.Fault();
  EXPECT_EQ(status, flash::kExitTimedOut) << streams_.ErrText();
  const std::vector<Summary> summaries = SummariesOf(streams_.OutText());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].status, flash::kExitTimedOut);
  EXPECT_TRUE(summaries[0].text.starts_with("timed out: ")) << summaries[0].text;
}

TEST_F(FlashRunTest, SummariesFollowTheCommandLineWhateverOrderThePortsEndIn) {
  // Each device boots only once the program has let go of the one after it
  // on the command line: they end last to first.
  LoaderPlayer last({.image_wire = SmallImageWire()});
  LoaderPlayer middle({.image_wire = SmallImageWire(), .after = &last});
  LoaderPlayer first({.image_wire = SmallImageWire(), .after = &middle});

  const int status = Run({first.Port(), middle.Port(), last.Port()}, 20s);

  for (LoaderPlayer* player : {&first, &middle, &last}) {
    EXPECT_TRUE(player->Finish()) << player->Fault();
  }
  EXPECT_EQ(status, flash::kExitFlashed) << streams_.ErrText();
  const std::string out = streams_.OutText();
  const auto ended_at = [&out](const LoaderPlayer& player) {
    return out.find(player.Port() + ": Programming complete");
  };
  ASSERT_NE(ended_at(first), std::string::npos) << out;
  ASSERT_LT(ended_at(last), ended_at(middle)) << out;
  ASSERT_LT(ended_at(middle), ended_at(first)) << out;
  std::vector<std::string> order;
  for (const Summary& summary : SummariesOf(out)) order.push_back(summary.port);
  EXPECT_EQ(order, (std::vector{first.Port(), middle.Port(), last.Port()}));
}

}  // namespace
}  // namespace flashtest
