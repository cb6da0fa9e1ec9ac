/*
 * Checks that a snapshot taken from a file keeps its bytes and that inspecting it gives either a
 * refusal or the number of bytes due on the wire. The parameterised test writes an image, takes a
 * snapshot, and passes the snapshot's own path, not the image's name, to InspectImage. The other
 * tests leave the inspection out and look at Take alone: what it holds after the file changes, and
 * what it says when it cannot read.
 */
#include "flash/image_snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control/file_access.h"
#include "control/wire_form.h"
#include "imageloader/imageloader_profile.h"
#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace flashtest {
namespace {

using flash::ImageCheck;
using flash::ImageSnapshot;
using flash::InspectImage;

using testsupport::PrintTo;
using testsupport::ScratchDirectory;

struct CheckCase {
  const char* name;
  std::string image;
  // Unset for an image that is accepted. When it is set, sent_lines can stay empty, because the
  // wire count expected is then 0.
  std::optional<std::string> refusal;
  // The lines that go out, each as its wire form; the first is never sent.
  std::vector<std::string> sent_lines = {};
};

class ImageCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheckTest, RefusesAsTheCoreDoesAndCountsTheWire) {
  const CheckCase& c = GetParam();
  ScratchDirectory scratch;
  scratch.Write("image.hex", c.image);
  ImageSnapshot snapshot;
  // The bare name is found only while the scratch directory is the working directory.
  ASSERT_EQ(snapshot.Take("image.hex"), std::nullopt);

  const ImageCheck check = InspectImage(imageloader::kProfile, snapshot.Path());

  EXPECT_EQ(check.refusal, c.refusal);
  std::uint64_t wire = 0;
  for (const std::string& line : c.sent_lines) wire += control::WireForm(line).size();
  EXPECT_EQ(check.wire_bytes, c.refusal ? 0 : wire);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, ImageCheckTest,
    ::testing::Values(
        CheckCase{.name = "SentUpToTheEndRecord",
                  .image = "S00600004844521B\r\nS1030000FC\r\nS9030000FC\r\nS1030000FC\r\n",
                  .refusal = std::nullopt,
                  .sent_lines = {"S1030000FC", "S9030000FC"}},
        CheckCase{.name = "NoEndRecord",
                  .image = "S00600004844521B\nS1030000FC\n",
                  .refusal = "FILE format Error(no end record)"},
        CheckCase{.name = "BadLine",
                  .image = "S00600004844521B\nS1030000FC\nS1 not hex\nS9030000FC\n",
                  .refusal = "FILE format Error(line 3)"}),
    testsupport::CaseName());

TEST(ImageSnapshotTest, KeepsTheBytesReadAtTheStart) {
  ScratchDirectory scratch;
  const std::string first = "S00600004844521B\nS1030000FC\nS9030000FC\n";
  scratch.Write("image.hex", first);
  ImageSnapshot snapshot;
  ASSERT_EQ(snapshot.Take("image.hex"), std::nullopt);

  // Replaced and then removed under a running flash.
  scratch.Write("image.hex", "S00600004844521B\nS9030000FC\n");
  std::filesystem::remove(scratch.Path() / "image.hex");

  std::string held;
  ASSERT_EQ(control::ReadWholeRegularFile(snapshot.Path(), 1 << 20, held),
            control::FileError::kNone);
  EXPECT_EQ(held, first);
  // Read again, as every port's transfer does.
  ASSERT_EQ(control::ReadWholeRegularFile(snapshot.Path(), 1 << 20, held),
            control::FileError::kNone);
  // The same string is filled a second time, so this also fails if a read appends instead of
  // replacing.
  EXPECT_EQ(held, first);
}

TEST(ImageSnapshotTest, TellsWhyTheFileCannotBeRead) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path() / "folder.hex");
  EXPECT_EQ(ImageSnapshot().Take("missing.hex"),
            std::optional<std::string>("FILE open Error: No such file or directory"));
  EXPECT_EQ(ImageSnapshot().Take("folder.hex"),
            std::optional<std::string>("FILE open Error: not a regular file"));
}

}  // namespace
}  // namespace flashtest
