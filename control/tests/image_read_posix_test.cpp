// The image loader against what only a POSIX system has in place of a file:
// FIFOs, devices and /proc files that fail or grow as they are read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/file_access.h"
#include "image_checks.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"
#include "tests/support/unprivileged.h"

namespace controltest {
namespace {

using control::FileError;
using control::ReadWholeRegularFile;
using control::VariantProfile;

using testsupport::PrintTo;
using testsupport::ScratchDirectory;

// A FIFO no one writes to: opening it must not wait for a writer.
void MakeFifo(const std::filesystem::path& path) {
  // Mode 0600 lets the owner open it, so a refusal comes from its kind, not its permissions.
  // mkfifo fails on an existing name, so a caller replacing a file removes it first.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// The closure keeps only the pointer, so `target` must outlive it; the callers pass string
// literals. The target need not exist when the link is made.
MakeFile LinkTo(const char* target) {
  return [target](const std::filesystem::path& path) {
    std::filesystem::create_symlink(target, path);
  };
}

// A missing file, a folder and the size bound are the same on every system:
// their cases are in file_access_test.cpp and transfer_test.cpp.
struct LoaderCase {
  const char* name;
  MakeFile make;
  FileError error;
};

class PosixImageReadTest : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(PosixImageReadTest, LoaderReportsIt) {
  ScratchDirectory scratch;
  // The read below uses a relative name, so the scratch directory has to be the working directory
  // for it to reach this entry.
  GetParam().make(scratch.Path() / "image");
  // Starts filled so that the last check proves a failed read clears the string.
  std::string contents = "left over";
  EXPECT_EQ(ReadWholeRegularFile("image", 1 << 20, contents), GetParam().error);
  EXPECT_TRUE(contents.empty());
}

TEST_P(PosixImageReadTest, BothProgramsRefuseItWithNothingSent) {
  for (const VariantProfile* profile : kBothPrograms) {
    ExpectImageNotLoaded(*profile, GetParam().make);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PosixImageReadTest,
    ::testing::Values(LoaderCase{"FifoWithoutWriter", MakeFifo, FileError::kNotRegularFile},
                      LoaderCase{"DevNull", LinkTo("/dev/null"), FileError::kNotRegularFile},
                      LoaderCase{"DevZero", LinkTo("/dev/zero"), FileError::kNotRegularFile},
                      // A regular file whose every read fails (EINVAL).
                      LoaderCase{"ReadError", LinkTo("/proc/self/pagemap"), FileError::kReadFailed},
                      LoaderCase{"DanglingLink", LinkTo("/nonexistent/image.hex"),
                                 FileError::kOpenFailed}),
    testsupport::CaseName());

void MakeUnreadable(const std::filesystem::path& path) {
  // The temporary stream dies at the end of this statement, so the text is written and the file
  // closed before the permissions go.
  std::ofstream(path) << "S0\r\nS9030000FC\r\n";
  std::filesystem::permissions(path, std::filesystem::perms::none);
}

TEST(PosixImageRead, UnreadableFileFailsToOpen) {
  // A privileged user can open a file whatever its permission bits, so the checks below run only
  // when the helper returns false.
  if (testsupport::RanAsUnprivilegedUser()) return;
  ScratchDirectory scratch;
  MakeUnreadable(scratch.Path() / "image");
  std::string contents;
  EXPECT_EQ(ReadWholeRegularFile("image", 1 << 20, contents), FileError::kOpenFailed);
  for (const VariantProfile* profile : kBothPrograms) {
    ExpectImageNotLoaded(*profile, MakeUnreadable);
  }
}

TEST(PosixImageRead, AFileLargerThanItsSizeSaidIsReadToItsEnd) {
  // /proc files say size 0 and then hold text: read as they are at that
  // moment, but never kept past the bound.
  std::string contents;
  ASSERT_EQ(ReadWholeRegularFile("/proc/self/status", 1 << 20, contents), FileError::kNone);
  EXPECT_NE(contents.find("VmRSS"), std::string::npos);
  // A reported size of 0 passes any check made before reading, so the bound of 100 has to be
  // enforced on the bytes as they come in.
  EXPECT_EQ(ReadWholeRegularFile("/proc/self/status", 100, contents), FileError::kTooLarge);
  EXPECT_TRUE(contents.empty());
}

TEST(PosixImageRead, TheDescriptorIsClosedOnEveryPath) {
  ScratchDirectory scratch;
  scratch.Write("good", "S0\r\n");
  MakeFifo(scratch.Path() / "fifo");
  std::filesystem::create_symlink("/proc/self/pagemap", "pagemap");
  // open returns the lowest free descriptor, so one leaked by the reads below would take this
  // number and push the second probe higher.
  const int probe_before = ::open("/dev/null", O_RDONLY);
  ::close(probe_before);
  std::string contents;
  // Covers success, a refused kind of file, a failing read and a failing open; the 1-byte bound
  // afterwards adds the too-large exit, as "good" has 4 bytes.
  for (const char* name : {"good", "fifo", "pagemap", "missing"}) {
    ReadWholeRegularFile(name, 1 << 20, contents);
  }
  ReadWholeRegularFile("good", 1, contents);
  const int probe_after = ::open("/dev/null", O_RDONLY);
  ::close(probe_after);
  EXPECT_EQ(probe_after, probe_before);  // the lowest free descriptor is the same
}

struct PosixChangedCase {
  const char* name;
  MakeFile change;
};

class PosixChangedWhileSentTest : public ::testing::TestWithParam<PosixChangedCase> {};

TEST_P(PosixChangedWhileSentTest, SendsImageAsAtPrompt) {
  for (const VariantProfile* profile : kBothPrograms) {
    ExpectSentAsLoaded(*profile, GetParam().change);
  }
}

// The change strikes during the first send, so a program that went back to the path for later
// lines would meet a FIFO or endless zeros.
INSTANTIATE_TEST_SUITE_P(Changes, PosixChangedWhileSentTest,
                         ::testing::Values(PosixChangedCase{"ReplacedByFifo",
                                                            [](const std::filesystem::path& path) {
                                                              std::filesystem::remove(path);
                                                              MakeFifo(path);
                                                            }},
                                           PosixChangedCase{"ReplacedByLinkToDevice",
                                                            [](const std::filesystem::path& path) {
                                                              std::filesystem::remove(path);
                                                              LinkTo("/dev/zero")(path);
                                                            }}),
                         testsupport::CaseName());

}  // namespace
}  // namespace controltest
