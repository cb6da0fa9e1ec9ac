/*
 * Checks that FileNamePart returns what follows the last separator of a path, with backslash,
 * slash and colon all counted as separators, whatever system the test runs on.
 */
#include "window/file_name_part.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

namespace windowtest {
namespace {

using testsupport::PrintTo;
using window::FileNamePart;

struct PathCase {
  const char* name;
  QString path;
  QString file_name;
};

class FileNamePartTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(FileNamePartTest, IsWhatFollowsTheLastSeparator) {
  EXPECT_EQ(FileNamePart(GetParam().path), GetParam().file_name);
}

// In MixedSeparators the colon comes last, so the name is "d.hex" and not "c:d.hex". A path that
// ends in a separator has an empty name.
INSTANTIATE_TEST_SUITE_P(
    Window, FileNamePartTest,
    ::testing::Values(
        PathCase{"WindowsPath", QStringLiteral("C:\\img\\boot.hex"), QStringLiteral("boot.hex")},
        PathCase{"UnixPath", QStringLiteral("/home/bench/img/boot.hex"),
                 QStringLiteral("boot.hex")},
        PathCase{"DriveOnly", QStringLiteral("C:boot.hex"), QStringLiteral("boot.hex")},
        PathCase{"BareName", QStringLiteral("logo.hex"), QStringLiteral("logo.hex")},
        PathCase{"MixedSeparators", QStringLiteral("a\\b/c:d.hex"), QStringLiteral("d.hex")},
        PathCase{"EndsInSeparator", QStringLiteral("/tmp/"), QString()}),
    testsupport::CaseName());

}  // namespace
}  // namespace windowtest
