#include "control/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::FileError;
using control::FileKind;
using control::OutputFile;
using control::ReadWholeRegularFile;
using testsupport::PrintTo;

using namespace std::string_literals;
using testsupport::ScratchDirectory;

// A device that opens at once and reads as empty, on either system.
#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// Every byte a text-mode stream would change: CR LF, a lone CR, a lone LF,
// NUL, and Ctrl-Z, which ends a text-mode read on Windows.
const std::string kAwkwardBytes = "S0\r\nS1\rx\ny\0z\x1a\xff\r\n\r\r\n"s;

struct ReadCase {
  const char* name;
  std::string contents;
  // The bound is inclusive: the 12 bytes of "S9030000FC\r\n" pass with 12 and fail with 11, and an
  // empty file passes with 0.
  std::uint64_t max_size;
  FileError error;
};

class ReadWholeTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWholeTest, ReadsBytesAsTheyAreWithinTheBound) {
  const ReadCase& c = GetParam();
  ScratchDirectory scratch;
  scratch.Write("image", c.contents);
  // Filled beforehand, to show that a read replaces the string and that a refused one empties it
  // instead of leaving old data behind.
  std::string contents = "left over";
  EXPECT_EQ(ReadWholeRegularFile("image", c.max_size, contents), c.error);
  EXPECT_EQ(contents, c.error == FileError::kNone ? c.contents : "");
}

const std::string kLarge = [] {
  std::string large;  // several read buffers, no two alike
  // The last piece may carry the text past 300,000 bytes, so the rows take their bounds from the
  // real size.
  for (int i = 0; large.size() < 300'000; ++i) large += std::to_string(i) + "\r\n";
  return large;
}();

INSTANTIATE_TEST_SUITE_P(
    Files, ReadWholeTest,
    ::testing::Values(ReadCase{"AwkwardBytes", kAwkwardBytes, 1000, FileError::kNone},
                      ReadCase{"Empty", "", 0, FileError::kNone},
                      ReadCase{"ExactlyTheBound", "S9030000FC\r\n", 12, FileError::kNone},
                      ReadCase{"OneByteOverTheBound", "S9030000FC\r\n", 11, FileError::kTooLarge},
                      ReadCase{"Large", kLarge, kLarge.size(), FileError::kNone},
                      ReadCase{"LargeOverTheBound", kLarge, kLarge.size() - 1,
                               FileError::kTooLarge}),
    testsupport::CaseName());

TEST(ReadWhole, RefusesWhatIsNoRegularFileAndSaysWhy) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "folder");
  struct {
    std::string path;
    FileError error;
    // What the refusal's failure holds: a missing file is one on either system.
    std::error_condition system_error;
    FileKind kind;
  } const rows[] = {
      {"missing", FileError::kOpenFailed, std::errc::no_such_file_or_directory, FileKind::kRegular},
      {"", FileError::kOpenFailed, std::errc::no_such_file_or_directory, FileKind::kRegular},
      {"folder", FileError::kNotRegularFile, {}, FileKind::kDirectory},
      {kNullDevice, FileError::kNotRegularFile, {}, FileKind::kDevice},
  };
  for (const auto& row : rows) {
    std::string contents = "left over";
    EXPECT_EQ(ReadWholeRegularFile(row.path, 1000, contents), row.error) << row.path;
    EXPECT_EQ(contents, "") << row.path;
    control::FileFailure failure{.system_error = std::make_error_code(std::errc::io_error),
                                 .kind = FileKind::kOther};
    ReadWholeRegularFile(row.path, 1000, contents, &failure);
    EXPECT_TRUE(failure.system_error == row.system_error)
        << row.path << ": " << failure.system_error.message();
    EXPECT_EQ(failure.kind, row.kind) << row.path;
  }
}

TEST(ReadWhole, ReadsAFileOpenForWriting) {
  ScratchDirectory scratch;
  OutputFile log;
  ASSERT_EQ(log.Open("ghc"), FileError::kNone);
  // The output stays open during the read below, so the reader has to get along with a writer that
  // still holds the file.
  ASSERT_EQ(log.Write("line\r\n"), FileError::kNone);
  std::string contents;
  EXPECT_EQ(ReadWholeRegularFile("ghc", 1000, contents), FileError::kNone);
  EXPECT_EQ(contents, "line\r\n");
}

TEST(OutputFile, WritesEachByteOnce) {
  ScratchDirectory scratch;
  OutputFile file;
  ASSERT_EQ(file.Open("ghc"), FileError::kNone);
  EXPECT_TRUE(file.IsOpen());
  // CR and LF also come in separate writes, where a translation that looks at one piece at a time
  // would add or drop a byte. The empty piece must succeed and add nothing.
  for (const char* piece : {"a", "\r\n", "", "\r", "\n", "\n\r"}) {
    EXPECT_EQ(file.Write(piece), FileError::kNone) << piece;
  }
  // This string knows its own length, so the NUL inside it is written too, which the plain
  // literals above could not test.
  EXPECT_EQ(file.Write(kAwkwardBytes), FileError::kNone);
  // Visible before closing: nothing waits in a buffer of ours.
  EXPECT_EQ(scratch.Read("ghc"), "a\r\n\r\n\n\r" + kAwkwardBytes);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(scratch.Read("ghc"), "a\r\n\r\n\n\r" + kAwkwardBytes);
}

TEST(OutputFile, OpeningTruncates) {
  ScratchDirectory scratch;
  scratch.Write("ghc", "old contents\r\n");
  OutputFile file;
  ASSERT_EQ(file.Open("ghc"), FileError::kNone);
  EXPECT_EQ(scratch.Read("ghc"), "");
  ASSERT_EQ(file.Write("new\r\n"), FileError::kNone);

  // No Close comes first: opening again must let go of the old file, empty it and start from the
  // beginning.
  ASSERT_EQ(file.Open("ghc"), FileError::kNone);  // opened again, still open
  EXPECT_EQ(scratch.Read("ghc"), "");
  ASSERT_EQ(file.Write("x"), FileError::kNone);
  file.Close();
  EXPECT_EQ(scratch.Read("ghc"), "x");
}

TEST(OutputFile, RefusesWhatIsNoRegularFile) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "ghc");
  scratch.Write("ghc/inside", "kept");
  OutputFile file;
  const FileError directory = file.Open("ghc");
#ifdef _WIN32
  // A directory fails to open as a file, or opens and is told apart.
  EXPECT_TRUE(directory == FileError::kOpenFailed || directory == FileError::kNotRegularFile);
#else
  // POSIX refuses to open a directory for writing at all.
  EXPECT_EQ(directory, FileError::kOpenFailed);
#endif
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "ghc"));
  EXPECT_EQ(scratch.Read("ghc/inside"), "kept");

  EXPECT_EQ(file.Open(kNullDevice), FileError::kNotRegularFile);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open(""), FileError::kOpenFailed);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Write("lost"), FileError::kWriteFailed);
}

}  // namespace
}  // namespace controltest
