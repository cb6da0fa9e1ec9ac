#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "portwatch/portwatch_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::CaptureLog;
using testsupport::PrintTo;

using namespace std::string_literals;
using testsupport::ControlRig;
using testsupport::ScratchDirectory;

struct LogCase {
  const char* name;
  // Chunk borders need not fall on line ends: "one\r\ntw" followed by "o\r\n" makes the two lines
  // "one" and "two".
  std::vector<std::string> chunks;
  std::string file;
};

class CaptureLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(CaptureLogTest, WritesShownLinesWithCrLf) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  // A lone CR also ends a line, so the chunk "\r\r" gives two empty lines and the file holds
  // "\r\n\r\n".
  for (const std::string& chunk : GetParam().chunks) rig.Receive(chunk);
  // Flushed line by line: the file is complete while the log is still open.
  EXPECT_EQ(scratch.Read("ghc"), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureLogTest,
    ::testing::Values(LogCase{"OneLine", {"abc\r\n"}, "abc\r\n"},
                      LogCase{"EmptyLines", {"\r\r"}, "\r\n\r\n"},
                      LogCase{"BytesAsReceived", {"\xb0\xa1 \x7f\r"}, "\xb0\xa1 \x7f\r\n"},
                      LogCase{"UnfinishedLineNotYetLogged", {"one\r\ntw"}, "one\r\n"},
                      LogCase{
                          "LineCompletedByNextChunk", {"one\r\ntw", "o\r\n"}, "one\r\ntwo\r\n"}),
    testsupport::CaseName());

TEST(CaptureLog, ArmedLinesAreNeitherShownNorLogged) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  rig.Receive("before\r\n");
  rig.control.StartDialogue();
  rig.Receive("Erase started\r\n");
  EXPECT_EQ(scratch.Read("ghc"), "before\r\n");
  EXPECT_EQ(rig.window.console, (std::vector<std::string>{"before"}));
}

TEST(CaptureLog, OpenCloseOpenTruncatesAndTracksButton) {
  ScratchDirectory scratch;
  scratch.Write("ghc", "old contents\r\n");
  ControlRig rig(portwatch::kProfile);

  rig.control.OpenCaptureLog();
  EXPECT_TRUE(rig.link.Logging);
  EXPECT_FALSE(rig.window.open_file_enabled);
  // Emptied by the open itself, before any line has arrived.
  EXPECT_EQ(scratch.Read("ghc"), "");
  rig.Receive("first\r\n");

  rig.control.CloseCaptureLog();
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_TRUE(rig.window.open_file_enabled);
  rig.Receive("not logged\r\n");
  EXPECT_EQ(scratch.Read("ghc"), "first\r\n");

  rig.control.OpenCaptureLog();
  rig.Receive("second\r\n");
  EXPECT_EQ(scratch.Read("ghc"), "second\r\n");
  EXPECT_TRUE(rig.window.boxes.empty());
}

TEST(CaptureLog, CloseWithoutOpenOnlyResetsFlagAndButton) {
  ScratchDirectory scratch;
  ControlRig rig(portwatch::kProfile);
  // Disabled beforehand, so the check below shows that closing enables it.
  rig.window.open_file_enabled = false;
  rig.control.CloseCaptureLog();
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_TRUE(rig.window.open_file_enabled);
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "ghc"));
}

// A folder named "ghc", on every system: what else a POSIX system can put in
// its place is in capture_log_posix_test.cpp.
TEST(CaptureLog, UncreatableFileIsReported) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "ghc");
  ControlRig rig(portwatch::kProfile);
  rig.control.OpenCaptureLog();
  rig.Receive("line after the refusal\r\n");

  EXPECT_EQ(rig.log.events,
            (std::vector<std::string>{"beep", "box:output:FILE open Error",
                                      "console:line after the refusal", "repaint"}));
  EXPECT_FALSE(rig.link.Logging);
  EXPECT_FALSE(rig.link.LogFile.IsOpen());
  EXPECT_TRUE(rig.window.open_file_enabled);
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "ghc"));
}

}  // namespace
}  // namespace controltest
