/*
 * Feeds byte chunks to a LineAssembler and compares what comes out with tables of expected
 * results. Bytes go in through Append and finished lines leave through TakeLine until it yields
 * nothing, while a piece without its CR is carried to the next chunk. The first table covers how
 * lines are split, dropped bytes and the cut at 4096 bytes; the second puts DropUnfinished between
 * two chunks; the third checks WaitingBytes. Each test builds its own assembler, so no state
 * passes between cases.
 */
#include "control/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/control_fakes.h"

namespace controltest {
namespace {

using control::LineAssembler;
using testsupport::PrintTo;

struct AssemblyCase {
  const char* name;
  std::vector<std::string> chunks;
  // Expected over the whole run, not per chunk; a line still lacking its CR at the end does not
  // appear.
  std::vector<std::string> lines;
};

class LineAssemblyTest : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssemblyTest, YieldsLinesInByteOrder) {
  LineAssembler assembler;
  std::vector<std::string> lines;
  for (const std::string& chunk : GetParam().chunks) {
    // Draining after each chunk means a line split over two chunks comes out right only if the
    // carried piece survives a TakeLine that found nothing.
    assembler.Append(chunk);
    while (auto line = assembler.TakeLine()) lines.push_back(*line);
  }
  EXPECT_EQ(lines, GetParam().lines);
}

using namespace std::string_literals;

// A line is delivered as soon as it reaches 4096 bytes, and the next CR still belongs to it unless
// another kept byte comes first. So 4096 bytes and a CR give one line, a second CR adds an empty
// one, and 4106 bytes give 4096 and then 10. Literals with an inner NUL need the s suffix, since a
// plain one would end at the NUL.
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
                     {std::string(4096, 'z'), "tail"}},
        AssemblyCase{
            "LineOf4096IsOneLine", {std::string(4096, 'q') + "\r"}, {std::string(4096, 'q')}},
        AssemblyCase{"CrInNextChunkAfterCutEndsNothing",
                     {std::string(4096, 'q'), "\r\n", "next\r"},
                     {std::string(4096, 'q'), "next"}},
        AssemblyCase{"LfAndNulBetweenCutAndCrEndNothing",
                     {std::string(4096, 'q') + "\n\0\r"s},
                     {std::string(4096, 'q')}},
        AssemblyCase{"LineOf8192IsTwoLines",
                     {std::string(8192, 'q') + "\r"},
                     {std::string(4096, 'q'), std::string(4096, 'q')}},
        AssemblyCase{"SecondCrAfterCutIsAnEmptyLine",
                     {std::string(4096, 'q') + "\r\r"},
                     {std::string(4096, 'q'), ""}},
        AssemblyCase{"ByteAfterCutStartsTheNextLine",
                     {std::string(4096, 'q') + "r\r"},
                     {std::string(4096, 'q'), "r"}}),
    testsupport::CaseName());

struct PurgeCase {
  const char* name;
  std::string before;  // received, not a line of it taken yet
  std::string after;   // received after the purge
  std::vector<std::string> lines;
};

class AssemblerPurgeTest : public ::testing::TestWithParam<PurgeCase> {};

TEST_P(AssemblerPurgeTest, DropsOnlyTheUnfinishedLine) {
  LineAssembler assembler;
  assembler.Append(GetParam().before);
  // No line has been taken yet, so the purge has to tell finished lines still queued from the
  // piece being built.
  assembler.DropUnfinished();
  assembler.Append(GetParam().after);
  std::vector<std::string> lines;
  while (auto line = assembler.TakeLine()) lines.push_back(*line);
  EXPECT_EQ(lines, GetParam().lines);
}

// Without the purge the carried "Pro" would run into the next chunk as "ProKorvel boot loader
// 2.1", and "thr" would give "thrfour".
INSTANTIATE_TEST_SUITE_P(
    Purges, AssemblerPurgeTest,
    ::testing::Values(PurgeCase{.name = "CarriedPieceGoes",
                                .before = "Boot vmfltot v1.4\r\nPro",
                                .after = "Korvel boot loader 2.1\r",
                                .lines = {"Boot vmfltot v1.4", "Korvel boot loader 2.1"}},
                      PurgeCase{.name = "CompleteLinesStay",
                                .before = "one\rtwo\r\nthr",
                                .after = "four\r",
                                .lines = {"one", "two", "four"}},
                      PurgeCase{.name = "NothingCarriedNothingLost",
                                .before = "one\r\n",
                                .after = "two\r",
                                .lines = {"one", "two"}},
                      // The cut line was delivered; after a purge the next CR is a line's own.
                      PurgeCase{.name = "CutIsForgotten",
                                .before = std::string(4096, 'q'),
                                .after = "\r",
                                .lines = {std::string(4096, 'q'), ""}}),
    testsupport::CaseName());

struct WaitingCase {
  const char* name;
  std::string received;
  int taken;  // lines taken afterwards
  // Bytes of the lines not yet taken, plus kLineCost for each such line, plus the bytes of the
  // unfinished one.
  std::size_t waiting;
};

class WaitingBytesTest : public ::testing::TestWithParam<WaitingCase> {};

TEST_P(WaitingBytesTest, CountsLinesWithTheirCostAndTheUnfinishedLine) {
  LineAssembler assembler;
  assembler.Append(GetParam().received);
  // The assertion stops the test if the input held fewer lines than the case wants taken, before a
  // wrong count could be compared.
  for (int i = 0; i < GetParam().taken; ++i) ASSERT_TRUE(assembler.TakeLine());
  EXPECT_EQ(assembler.WaitingBytes(), GetParam().waiting);
}

// Expected counts are written in terms of this constant, so the table stays right if the cost
// changes.
constexpr std::size_t kCost = LineAssembler::kLineCost;

// The charge per line makes empty lines count: 2048 CRs hold no text yet weigh 2048 * kCost. After
// "abc" is taken from "abc\rde\rf", its 3 bytes and its cost are gone, leaving 2 + kCost for "de"
// and 1 for "f". In the cut case, 4097 bytes are one full line with its cost and 1 byte carried.
INSTANTIATE_TEST_SUITE_P(
    Counts, WaitingBytesTest,
    ::testing::Values(
        WaitingCase{.name = "UnfinishedOnly", .received = "abc", .taken = 0, .waiting = 3},
        WaitingCase{.name = "LfAndNulCostNothing", .received = "a\n\0b"s, .taken = 0, .waiting = 2},
        WaitingCase{
            .name = "LinePlusItsCost", .received = "abc\r\n", .taken = 0, .waiting = 3 + kCost},
        WaitingCase{
            .name = "EmptyLinesCostToo", .received = "\r\r\r", .taken = 0, .waiting = 3 * kCost},
        WaitingCase{.name = "TakenLinesLeave",
                    .received = "abc\rde\rf",
                    .taken = 1,
                    .waiting = 2 + kCost + 1},
        WaitingCase{.name = "CutLine",
                    .received = std::string(4097, 'q'),
                    .taken = 0,
                    .waiting = 4096 + kCost + 1},
        WaitingCase{.name = "ChunkOfCrsAtMostItsSizeTimesTheCost",
                    .received = std::string(2048, '\r'),
                    .taken = 0,
                    .waiting = 2048 * kCost}),
    testsupport::CaseName());

}  // namespace
}  // namespace controltest
