#include "control/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "tests/support/case_name.h"

namespace control {
namespace {

struct AssemblyCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

class LineAssemblyTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssemblyTest, YieldsLinesInByteOrder) {
  LineAssembler assembler;
  std::vector<std::string> lines;
  for (const std::string& chunk : GetParam().chunks) {
    assembler.Append(chunk);
    while (auto line = assembler.TakeLine()) lines.push_back(*line);
  }
  EXPECT_EQ(lines, GetParam().lines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Chunks, LineAssemblyTest,
    ::testing::Values(
        AssemblyCase{"CrLfDropsTheLf", {"abc\r\n"}, {"abc"}},
        AssemblyCase{"TwoCrsAreTwoEmptyLines", {"\r\r"}, {"", ""}},
        AssemblyCase{"NulIsDropped", {"a\0b\r"s}, {"ab"}},
        AssemblyCase{"LfAloneEndsNothing", {"a\nb\n"}, {}},
        AssemblyCase{"UnfinishedLineWaitsForItsCr", {"Download N", "ow\r\n"}, {"Download Now"}},
        AssemblyCase{"CrAtNextChunkStartEndsCarriedLine", {"abc", "\r", "def\r"}, {"abc", "def"}},
        AssemblyCase{
            "SeveralLinesInOneChunk", {"one\r\ntwo\r\nthr", "ee\r\n"}, {"one", "two", "three"}},
        AssemblyCase{"HighBytesKept", {"\xb0\xa1\xff\r"}, {"\xb0\xa1\xff"}},
        AssemblyCase{"LineWithoutCrIsCutAt4096",
                     {std::string(4096 + 10, 'x'), "\r"},
                     {std::string(4096, 'x'), std::string(10, 'x')}},
        AssemblyCase{
            "LineOf4095FitsWhole", {std::string(4095, 'y') + "\r"}, {std::string(4095, 'y')}},
        AssemblyCase{"BoundCountsBytesAcrossChunks",
                     {std::string(3000, 'z'), std::string(1096, 'z'), "tail\r"},
                     {std::string(4096, 'z'), "tail"}}),
    testsupport::CaseName());

}  // namespace
}  // namespace control
