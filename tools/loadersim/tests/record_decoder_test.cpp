/*
 * Checks a decoder that turns a byte stream into events: a record, an empty line or an error, each
 * with the stream offset where it began. Test streams are put together from whole records, some of
 * them damaged on purpose, then run through Feed and Finish, and the events are compared as short
 * texts such as "S1@10". On the wire a record is the letter S and its type digit, then a count,
 * address, data and checksum as plain binary bytes, then a CR. The tests cover intact records,
 * recovery after damage, and independence from how the stream is cut into chunks.
 */
#include "tools/loadersim/record_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tools/loadersim/record_text.h"
#include "tools/loadersim/tests/srecord_builders.h"

namespace loadersimtest {
namespace {

using loadersim::DecodeEvent;
using loadersim::Describe;
using loadersim::RecordDecoder;
using loadersim::ToSrecordLine;
using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

// One word per event, offsets included, so a table can spell out a stream.
std::vector<std::string> DescribeEvents(const std::vector<DecodeEvent>& events) {
  std::vector<std::string> out;
  for (const DecodeEvent& event : events) {
    std::string text;
    switch (event.kind) {
      case DecodeEvent::Kind::kRecord:
        // The type is the digit character from the record, not a number, so appending it gives
        // "S1".
        text = std::string("S") + event.record.type;
        break;
      case DecodeEvent::Kind::kEmptyLine:
        text = "empty";
        break;
      case DecodeEvent::Kind::kError:
        text = std::string(Describe(event.error));
        break;
    }
    // The offset is part of the text, so a decoder that finds the right events at the wrong places
    // fails too.
    out.push_back(text + "@" + std::to_string(event.offset));
  }
  return out;
}

// Decodes a complete stream with a fresh decoder, so offsets count from the first byte of the
// stream.
std::vector<DecodeEvent> DecodeAll(const Bytes& stream) {
  RecordDecoder decoder;
  std::vector<DecodeEvent> events;
  decoder.Feed(stream, events);
  // Only the end of input shows that a half-received record will never be completed; without this
  // call the "record cut short" events would be missing.
  decoder.Finish(events);
  return events;
}

// Joins the parts in order with nothing between them. The offset expected for a part is therefore
// the total length of the parts before it.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// One intact record as S-record text, with the address and data that decoding its wire form must
// give back.
struct GoodCase {
  std::string name;
  std::string line;
  std::uint32_t address;
  Bytes data;
};

class GoodRecord : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodRecord, DecodesToTheSameRecord) {
  const GoodCase& c = GetParam();
  const Bytes wire = WireForm(c.line);
  const std::vector<DecodeEvent> events = DecodeAll(wire);

  // Must stop the test on a mismatch, since events[0] does not exist in an empty list.
  ASSERT_EQ(events.size(), 1u);
  const DecodeEvent& event = events[0];
  ASSERT_EQ(event.kind, DecodeEvent::Kind::kRecord);
  EXPECT_EQ(event.offset, 0u);
  // end is the offset just past the closing CR, so for a lone record starting at 0 it equals the
  // wire length.
  EXPECT_EQ(event.end, wire.size());
  EXPECT_EQ(event.record.type, c.line[1]);
  EXPECT_EQ(event.record.Address(), c.address);
  const auto data = event.record.Data();
  EXPECT_EQ(Bytes(data.begin(), data.end()), c.data);
  // Turning the record back into text also covers the count and checksum, which the checks above
  // do not look at.
  EXPECT_EQ(ToSrecordLine(event.record), c.line + "\n");
}

// LongestRecord fills the one-byte count to its limit: 2 address bytes, 252 data bytes and 1
// checksum make 255. S1NoData is the other end, with a count of 3 for the address and checksum
// alone. The rows with 0x0D in the address or data show that the count, not the first CR, decides
// where a record ends.
INSTANTIATE_TEST_SUITE_P(
    Types, GoodRecord,
    ::testing::Values(
        GoodCase{"S0Header", "S00600004844521B", 0x0000, {0x48, 0x44, 0x52}},
        GoodCase{"S1",
                 "S1130000285F245F2212226A000424290008237C2A",
                 0x0000,
                 {0x28, 0x5F, 0x24, 0x5F, 0x22, 0x12, 0x22, 0x6A, 0x00, 0x04, 0x24, 0x29, 0x00,
                  0x08, 0x23, 0x7C}},
        GoodCase{"S1NoData", "S1030000FC", 0x0000, {}},
        GoodCase{"S2", MakeSrecord('2', 0x012345, {1, 2, 3}), 0x012345, {1, 2, 3}},
        GoodCase{"S3", MakeSrecord('3', 0x89ABCDEF, {0xFF, 0x00}), 0x89ABCDEF, {0xFF, 0x00}},
        GoodCase{"S5Count", MakeSrecord('5', 0x0003, {}), 0x0003, {}},
        GoodCase{"S7", MakeSrecord('7', 0x00001000, {}), 0x00001000, {}},
        GoodCase{"S8", MakeSrecord('8', 0x001000, {}), 0x001000, {}},
        GoodCase{"S9", "S9030000FC", 0x0000, {}},
        // Binary bytes can be anything, a CR or an 'S' among them.
        GoodCase{
            "CrInData", MakeSrecord('1', 0x0D0D, {0x0D, 0x0D, 0x41}), 0x0D0D, {0x0D, 0x0D, 0x41}},
        GoodCase{"RecordStartInData",
                 MakeSrecord('1', 0x0100, {0x0D, 'S', '1', 0x03, 0x0D}),
                 0x0100,
                 {0x0D, 'S', '1', 0x03, 0x0D}},
        GoodCase{"LongestRecord", MakeSrecord('1', 0x0000, Bytes(252, 0xA5)), 0x0000,
                 Bytes(252, 0xA5)}),
    testsupport::CaseName());

// A raw stream and the full list of events expected from it, in order.
struct StreamCase {
  std::string name;
  Bytes stream;
  std::vector<std::string> events;
};

class Stream : public ::testing::TestWithParam<StreamCase> {};

// The whole lists are compared, so an extra report fails just as a missing one does.
TEST_P(Stream, ReportsAndResynchronises) {
  EXPECT_EQ(DescribeEvents(DecodeAll(GetParam().stream)), GetParam().events);
}

// A good record of 10 wire bytes and another of 7, used after damage to show
// the decoder found its feet again.
const std::string kGoodA = MakeSrecord('1', 0x1234, {0xAA, 0x0D, 0x55});
const std::string kGoodB = "S9030000FC";

// Overwrites one byte to damage a record; the index is not checked and must lie inside it. In the
// wire form of kGoodA, index 2 is the count (6), index 8 the checksum (0xA7) and index 9 the CR.
Bytes WithByte(Bytes bytes, std::size_t index, std::uint8_t value) {
  bytes[index] = value;
  return bytes;
}

// Keeps the front of a record to imitate a broken-off transfer. A count above the length would pad
// with zeros instead of cutting.
Bytes FirstBytes(Bytes bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

// The smallest valid count is the address length plus one for the checksum, so S1 needs 3 and S3
// needs 5; the rows use 2 and 4. In CountTooLargeDoesNotSwallowNextRecord the count of kGoodA goes
// from 6 to 8, so the counted bytes run over the CR and the next record's S. The byte after them
// is '9' instead of a CR, and the S9 at offset 10 is found only by going back over bytes already
// taken in.
INSTANTIATE_TEST_SUITE_P(
    Damage, Stream,
    ::testing::Values(
        StreamCase{
            "TwoGoodRecords", Concat({WireForm(kGoodA), WireForm(kGoodB)}), {"S1@0", "S9@10"}},
        StreamCase{"BadChecksumSkipsOnlyThatRecord",
                   Concat({WithByte(WireForm(kGoodA), 8, 0x00), WireForm(kGoodB)}),
                   {"bad checksum@0", "S9@10"}},
        StreamCase{"CountTooSmallForAddress",
                   Concat({Bytes{'S', '1', 0x02, 0x00, 0xFD, 0x0D}, WireForm(kGoodB)}),
                   {"count too small@0", "S9@6"}},
        StreamCase{"CountTooSmallForS3",
                   Concat({Bytes{'S', '3', 0x04, 0x00, 0x00, 0x00, 0xFB, 0x0D}, WireForm(kGoodB)}),
                   {"count too small@0", "S9@8"}},
        StreamCase{"GarbageBeforeFirstRecord",
                   Concat({TextBytes("boot noise"), WireForm(kGoodA)}),
                   {"no record start@0", "S1@10"}},
        StreamCase{"JunkLinesCountOnce",
                   Concat({WireForm(kGoodB), TextBytes("abc\rdef\r"), WireForm(kGoodA)}),
                   {"S9@0", "no record start@7", "S1@15"}},
        StreamCase{"ReservedTypeS4",
                   Concat({Bytes{'S', '4', 0x03, 0x00, 0x00, 0xFC, 0x0D}, WireForm(kGoodB)}),
                   {"bad record type@0", "S9@7"}},
        StreamCase{"MissingCr",
                   Concat({WithByte(WireForm(kGoodA), 9, 'x'), WireForm(kGoodB)}),
                   {"no CR after the counted bytes@0", "S9@10"}},
        // A count grown too large reaches into the next record; rescanning the
        // failed bytes must still find that record.
        StreamCase{
            "CountTooLargeDoesNotSwallowNextRecord",
            Concat({WithByte(WireForm(kGoodA), 2, 0x08), WireForm(kGoodB), WireForm(kGoodA)}),
            {"no CR after the counted bytes@0", "S9@10", "S1@17"}},
        // While hunting, a false start inside the damaged record's data is
        // dropped without a second report.
        StreamCase{"FalseStartInsideDamageIsSilent",
                   Concat({WithByte(WireForm(MakeSrecord('1', 0, {'S', '1', 0x09, 1, 2})), 2, 0x02),
                           WireForm(kGoodB)}),
                   {"count too small@0", "S9@12"}},
        // An empty line of the image file goes out as LF, NUL, CR.
        StreamCase{"EmptyLineBetweenRecords",
                   Concat({WireForm(kGoodB), Bytes{0x0A, 0x00, 0x0D}, WireForm(kGoodB)}),
                   {"S9@0", "empty@7", "S9@10"}},
        StreamCase{"LoneLfIsNotAnEmptyLine",
                   Concat({WireForm(kGoodB), Bytes{0x0A, 'x', 0x0D}, WireForm(kGoodB)}),
                   {"S9@0", "no record start@7", "S9@10"}},
        StreamCase{"CutShortAtTheEnd",
                   Concat({WireForm(kGoodB), FirstBytes(WireForm(kGoodA), 6)}),
                   {"S9@0", "record cut short@7"}},
        StreamCase{"CutShortAfterTheCount", Bytes{'S', '1', 0x05}, {"record cut short@0"}},
        StreamCase{"NothingAtAll", Bytes{}, {}}),
    testsupport::CaseName());

TEST(RecordDecoder, SameEventsWhateverTheChunking) {
  // The pieces are 11, 3, 10, 10 and 7 bytes long, which gives the offsets 0, 11, 14, 24 and 34
  // below. CR and S inside the first record's data make some cuts fall on misleading bytes.
  const Bytes stream =
      Concat({WireForm(MakeSrecord('2', 0x0D0D0D, {0x0D, 'S', 0x0D})), Bytes{0x0A, 0x00, 0x0D},
              WithByte(WireForm(kGoodA), 8, 0x00), WireForm(kGoodA), WireForm(kGoodB)});
  const std::vector<std::string> whole = DescribeEvents(DecodeAll(stream));
  ASSERT_EQ(whole,
            (std::vector<std::string>{"S2@0", "empty@11", "bad checksum@14", "S1@24", "S9@34"}));

  // Tries every split of the 41 bytes into two chunks. The bounds are included, so an empty first
  // chunk and an empty second chunk are covered as well.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    RecordDecoder decoder;
    std::vector<DecodeEvent> events;
    decoder.Feed(std::span(stream).first(cut), events);
    decoder.Feed(std::span(stream).subspan(cut), events);
    decoder.Finish(events);
    EXPECT_EQ(DescribeEvents(events), whole) << "cut at " << cut;
  }

  RecordDecoder decoder;
  std::vector<DecodeEvent> events;
  // The span covers the loop variable, which is gone after this turn, so the decoder has to keep
  // its own copy of whatever it still needs.
  for (const std::uint8_t byte : stream) decoder.Feed(std::span(&byte, 1), events);
  decoder.Finish(events);
  EXPECT_EQ(DescribeEvents(events), whole) << "byte by byte";
}

TEST(RecordDecoder, KnowsWhenItIsInsideARecord) {
  const Bytes wire = WireForm(kGoodA);
  RecordDecoder decoder;
  std::vector<DecodeEvent> events;
  EXPECT_FALSE(decoder.MidRecord());
  // Four bytes reach only into the address (S, 1, the count, 0x12), so the record is open; the
  // remaining six complete it without a call to Finish.
  decoder.Feed(std::span(wire).first(4), events);
  EXPECT_TRUE(decoder.MidRecord());
  decoder.Feed(std::span(wire).subspan(4), events);
  EXPECT_FALSE(decoder.MidRecord());
  EXPECT_EQ(decoder.Position(), wire.size());
  ASSERT_EQ(events.size(), 1u);

  // Reset also puts the position back to zero: the same record is then reported at 0 and not at
  // 10.
  decoder.Reset();
  EXPECT_EQ(decoder.Position(), 0u);
  events.clear();
  decoder.Feed(wire, events);
  EXPECT_EQ(DescribeEvents(events), std::vector<std::string>{"S1@0"});
}

}  // namespace
}  // namespace loadersimtest
