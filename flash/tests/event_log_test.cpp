#include "flash/event_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flash/tests/captured_streams.h"
#include "tests/support/case_name.h"

namespace flashtest {
namespace {

using flash::Event;
using flash::EventKind;
using flash::EventLog;
using flash::OutputForm;
using testsupport::PrintTo;

// 2026-01-05 12:00:01.234 UTC
const std::chrono::system_clock::time_point kNoon =
    std::chrono::system_clock::time_point(std::chrono::milliseconds(1767614401234));

// Leaves status unset, and the JSON expected in the table has no status member; the summary test
// sets it and expects one.
Event At(EventKind kind, std::string_view text) {
  Event event;
  event.port = "/dev/ttyUSB0";
  event.kind = kind;
  event.text = text;
  event.bytes_sent = 3;
  event.time = kNoon;
  return event;
}

struct KindCase {
  const char* name;
  EventKind kind;
  std::string text;
  std::string json;
  std::string line;  // without time and port
  // In text form, the stream that gets the line; in JSON form, whether the error stream gets
  // anything besides the JSON on standard output.
  bool on_stderr;
};

class EventLogKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(EventLogKindTest, WritesEachKindToItsStream) {
  const KindCase& c = GetParam();
  EXPECT_EQ(EventLog::JsonOf(At(c.kind, c.text)), c.json);
  EXPECT_EQ(EventLog::TextOf(At(c.kind, c.text)), c.line);

  Streams streams;
  EventLog(OutputForm{}, streams.Out(), streams.Err()).Post(At(c.kind, c.text));
  const std::string written = c.on_stderr ? streams.ErrText() : streams.OutText();
  // Compares only the end, because the line starts with local time, which depends on the machine's
  // time zone.
  EXPECT_TRUE(written.ends_with(c.line + "\n")) << written;
  EXPECT_EQ(c.on_stderr ? streams.OutText() : streams.ErrText(), "");

  // JSON goes to standard output, boxes and notices to both.
  Streams json;
  EventLog(OutputForm{.json = true}, json.Out(), json.Err()).Post(At(c.kind, c.text));
  // The whole output can be compared here, as JSON carries its time in UTC.
  EXPECT_EQ(json.OutText(), c.json + "\n");
  EXPECT_EQ(!json.ErrText().empty(), c.on_stderr);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, EventLogKindTest,
    ::testing::Values(
        KindCase{.name = "DeviceLine",
                 .kind = EventKind::kLine,
                 .text = "Erase \x1b[31mOKAY",
                 .json = R"j({"port":"/dev/ttyUSB0","time":"2026-01-05T12:00:01.234Z",)j"
                         R"j("kind":"line","text":"Erase \u001b[31mOKAY","bytes_sent":3})j",
                 .line = "< Erase \\x1b[31mOKAY",
                 .on_stderr = false},
        KindCase{.name = "Status",
                 .kind = EventKind::kStatus,
                 .text = "Download start",
                 .json = R"j({"port":"/dev/ttyUSB0","time":"2026-01-05T12:00:01.234Z",)j"
                         R"j("kind":"status","text":"Download start","bytes_sent":3})j",
                 .line = "Download start",
                 .on_stderr = false},
        KindCase{.name = "Box",
                 .kind = EventKind::kBox,
                 .text = "Transfer Error(CR)",
                 .json = R"j({"port":"/dev/ttyUSB0","time":"2026-01-05T12:00:01.234Z",)j"
                         R"j("kind":"box","text":"Transfer Error(CR)","bytes_sent":3})j",
                 .line = "Transfer Error(CR)",
                 .on_stderr = true},
        KindCase{.name = "Notice",
                 .kind = EventKind::kNotice,
                 .text = "lost /dev/ttyUSB0",
                 .json = R"j({"port":"/dev/ttyUSB0","time":"2026-01-05T12:00:01.234Z",)j"
                         R"j("kind":"notice","text":"lost /dev/ttyUSB0","bytes_sent":3})j",
                 .line = "lost /dev/ttyUSB0",
                 .on_stderr = true}),
    testsupport::CaseName());

TEST(EventLogTest, SummaryNamesItsPortAndStatus) {
  Event summary = At(EventKind::kSummary, "status 3, timed out: no boot");
  summary.status = 3;
  Streams streams;
  EventLog(OutputForm{}, streams.Out(), streams.Err()).Post(summary);
  // A summary line has the program and port in front instead of a time, even with a single port,
  // so it is compared whole.
  EXPECT_EQ(streams.OutText(), "korvel-flash: /dev/ttyUSB0: status 3, timed out: no boot\n");
  EXPECT_EQ(EventLog::JsonOf(summary),
            R"j({"port":"/dev/ttyUSB0","time":"2026-01-05T12:00:01.234Z","kind":"summary",)j"
            R"j("text":"status 3, timed out: no boot","bytes_sent":3,"status":3})j");
}

TEST(EventLogTest, LinesCarryThePortWhenThereAreSeveral) {
  Streams one;
  EventLog(OutputForm{}, one.Out(), one.Err()).Post(At(EventKind::kStatus, "Send 0x20"));
  Streams several;
  EventLog(OutputForm{.several_ports = true}, several.Out(), several.Err())
      .Post(At(EventKind::kStatus, "Send 0x20"));
  // "YYYY-MM-DD HH:MM:SS.mmm " in local time, then the text.
  ASSERT_EQ(one.OutText().size(), 24 + std::string("Send 0x20\n").size());
  // The size check above comes first because substr throws when its start lies past the end. 24 is
  // 10 for the date, 12 for the time and a space after each.
  EXPECT_EQ(one.OutText().substr(24), "Send 0x20\n");
  EXPECT_EQ(several.OutText().substr(24), "/dev/ttyUSB0: Send 0x20\n");
}

TEST(EventLogTest, ProgressLinesAtEachTenthOnly) {
  Streams streams;
  EventLog log(OutputForm{}, streams.Out(), streams.Err());
  for (int percent = 0; percent <= 100; ++percent) {
    log.Progress("/dev/a", percent, static_cast<std::uint64_t>(percent) * 20, 2000, 0);
  }
  log.Flush();
  const std::string text = streams.OutText();
  int lines = 0;
  for (const char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 10);
  EXPECT_NE(text.find("sent 10% (200 of 2000 bytes)\n"), std::string::npos);
  EXPECT_NE(text.find("sent 100% (2000 of 2000 bytes)\n"), std::string::npos);
  EXPECT_EQ(text.find("sent 15%"), std::string::npos);
}

TEST(EventLogTest, BarIsRedrawnInPlaceAndClearedForEachLine) {
  Streams streams;
  EventLog log(OutputForm{.progress_bar = true}, streams.Out(), streams.Err());
  log.Progress("/dev/a", 50, 1000, 2000, 1003);
  log.Post(At(EventKind::kLine, "rx"));
  log.TransferEnded("/dev/a");
  log.Flush();
  const std::string bar = "[###############---------------] 50%  1000 of 2000 bytes";
  const std::string text = streams.OutText();
  // Drawn; cleared before the line, drawn again after it; cleared at the end.
  EXPECT_TRUE(text.starts_with(bar + "\r\033[K")) << text;
  EXPECT_TRUE(text.ends_with("< rx\n" + bar + "\r\033[K")) << text;
  EXPECT_EQ(text.find('\n'), text.rfind('\n'));
}

}  // namespace
}  // namespace flashtest
