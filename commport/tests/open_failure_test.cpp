/*
 * Checks the text for a refused device against the group and mode of a real file in a temporary
 * folder. Each row prepares its file, asks for the text and compares the whole sentence, and it is
 * skipped where the group is missing or cannot be given to a file.
 */
#include "commport/open_failure.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/qt_print.h"

namespace commporttest {
namespace {

using testsupport::PrintTo;
// The device's group and its permission bits; the advice names the group.
struct AdviceCase {
  const char* name;
  const char* group;  // null: the device does not exist
  mode_t mode;
  const char* advice;
};

class PermissionAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(PermissionAdviceTest, NamesTheGroupThatOwnsTheDevice) {
  const AdviceCase& row = GetParam();
  QTemporaryDir folder;
  const QString device = folder.filePath(QStringLiteral("ttyUSB0"));
  // Without a group no file is made, and the row expects the advice for 'dialout' from the path
  // alone.
  if (row.group != nullptr) {
    const group* wanted = ::getgrnam(row.group);
    if (wanted == nullptr) GTEST_SKIP() << "no group " << row.group << " here";
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray path = QFile::encodeName(device);
    // A uid of -1 leaves the owner as it is, so only the group changes.
    if (::chown(path.constData(), static_cast<uid_t>(-1), wanted->gr_gid) != 0) {
      GTEST_SKIP() << "this user cannot give a file to the group " << row.group;
    }
    // Set by chmod because the umask would cut a mode given at creation.
    ASSERT_EQ(::chmod(path.constData(), row.mode), 0);
  }

  const QString said = commport::OpenFailureText(
      {.kind = commport::OpenFailureKind::kPermissionDenied, .device = device});

  EXPECT_EQ(said, QStringLiteral("cannot open %1: permission denied (%2)")
                      .arg(device, QLatin1String(row.advice)));
}

// The mode alone does not decide: 0660 leads to advice to join 'dialout' or 'uucp', but not
// 'root'.
INSTANTIATE_TEST_SUITE_P(
    Commport, PermissionAdviceTest,
    ::testing::Values(
        AdviceCase{"Dialout", "dialout", 0660,
                   "join the group 'dialout': sudo usermod -aG dialout $USER, then log in again"},
        AdviceCase{"AnotherGroup", "uucp", 0660,
                   "join the group 'uucp': sudo usermod -aG uucp $USER, then log in again"},
        AdviceCase{"GroupMayNot", "dialout", 0600,
                   "its group 'dialout' may not use it either: ask the PC's administrator"},
        AdviceCase{"RootsGroup", "root", 0660,
                   "its group 'root' may not use it either: ask the PC's administrator"},
        AdviceCase{"NoDevice", nullptr, 0,
                   "join the group 'dialout': sudo usermod -aG dialout $USER, then log in again"}),
    testsupport::CaseName());

}  // namespace
}  // namespace commporttest
