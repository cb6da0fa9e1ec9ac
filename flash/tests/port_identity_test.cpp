/*
 * Checks the two ways of telling whether two port names mean the same port. ComPortKey works on
 * the spelling alone and is tested with plain strings on every platform. DeviceIdentity asks the
 * file system what a name leads to, so its tests make links and files in a scratch directory and
 * are built only outside Windows.
 */
#include "flash/port_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace flashtest {
namespace {

using flash::ComPortKey;
using flash::DeviceIdentity;
using testsupport::PrintTo;

struct ComNameCase {
  const char* name;
  std::string port;
  std::string key;
};

class ComPortKeyTest : public ::testing::TestWithParam<ComNameCase> {};

TEST_P(ComPortKeyTest, OnePortWhateverItsSpelling) {
  EXPECT_EQ(ComPortKey(GetParam().port), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, ComPortKeyTest,
    ::testing::Values(
        ComNameCase{.name = "Plain", .port = "COM3", .key = "COM3"},
        ComNameCase{.name = "LowerCase", .port = "com3", .key = "COM3"},
        ComNameCase{.name = "DeviceNamespace", .port = R"(\\.\COM3)", .key = "COM3"},
        ComNameCase{.name = "DeviceNamespaceLowerCase", .port = R"(\\.\cOm3)", .key = "COM3"},
        ComNameCase{.name = "ForwardSlashes", .port = "//./com3", .key = "COM3"},
        ComNameCase{.name = "Win32FileNamespace", .port = R"(\\?\COM3)", .key = "COM3"},
        ComNameCase{.name = "TwoDigitsStayTwo", .port = "com10", .key = "COM10"},
        // One prefix only: what follows it is the name.
        ComNameCase{.name = "PrefixOnce", .port = R"(\\.\\\.\COM3)", .key = R"(\\.\COM3)"}),
    testsupport::CaseName());

#ifndef _WIN32
// Names in a scratch folder of the test's own, and what they lead to.
class DeviceIdentityTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (scratch_.Path() / name).string(); }
  // The target should be absolute: a relative one would be resolved from the scratch folder, where
  // the link lies.
  void Link(const std::string& target, const char* name) const {
    std::filesystem::create_symlink(target, scratch_.Path() / name);
  }

  testsupport::ScratchDirectory scratch_;
};

TEST_F(DeviceIdentityTest, LinksAndChainsOfLinksLeadToTheirDevice) {
  Link("/dev/null", "null");
  Link(Path("null"), "null-again");
  // Two empty results compare equal, so without this the equalities below would pass even if no
  // name had an identity.
  ASSERT_TRUE(DeviceIdentity("/dev/null"));
  EXPECT_EQ(DeviceIdentity(Path("null")), DeviceIdentity("/dev/null"));
  EXPECT_EQ(DeviceIdentity(Path("null-again")), DeviceIdentity("/dev/null"));
  EXPECT_EQ(DeviceIdentity("/dev/../dev/null"), DeviceIdentity("/dev/null"));
  EXPECT_NE(DeviceIdentity("/dev/zero"), DeviceIdentity("/dev/null"));
}

TEST_F(DeviceIdentityTest, NamesLeadingNowhereHaveNone) {
  // The link itself exists; only its target does not. Having no identity shows that the link is
  // followed and not taken for the file.
  Link(Path("gone"), "dangling");
  EXPECT_EQ(DeviceIdentity(Path("gone")), std::nullopt);
  EXPECT_EQ(DeviceIdentity(Path("dangling")), std::nullopt);
}

TEST_F(DeviceIdentityTest, FilesThatAreNoDeviceAreThemselves) {
  // Both with no device number: told apart by the file, not taken for one.
  scratch_.Write("a", "a");
  scratch_.Write("b", "b");
  // A second name for the same file, with no link to follow, so the identity must come from the
  // file and not from its path.
  std::filesystem::create_hard_link(Path("a"), Path("a-too"));
  EXPECT_NE(DeviceIdentity(Path("a")), DeviceIdentity(Path("b")));
  EXPECT_EQ(DeviceIdentity(Path("a-too")), DeviceIdentity(Path("a")));
  EXPECT_NE(DeviceIdentity(Path("a")), DeviceIdentity("/dev/null"));
}
#endif

}  // namespace
}  // namespace flashtest
