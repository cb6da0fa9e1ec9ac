/*
 * Drives LineWriter against a sink that blocks until a test opens it, so that what is offered
 * before then has to wait and the bound can be filled to the byte. A typical test offers pieces,
 * opens the sink, flushes, and then compares the sink's transcript with the writer's counts. Offer
 * has to return while the sink is shut, so the writing must happen on another thread than the
 * test's, and ShutSink guards its state with one mutex for that reason. Every sink is declared
 * before its writer, so that the writer is destroyed first.
 */
#include "flash/line_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"

namespace flashtest {
namespace {

using flash::LineWriter;
using flash::OutputPiece;
using flash::OutputSink;
using flash::OutputStream;
using testsupport::PrintTo;

// A waiting piece is charged its text size plus this, so the bounds below are written as sums of
// both and stay exact if the constant changes.
constexpr std::size_t kCost = LineWriter::kPieceCost;

// A reader that takes nothing until it is opened, then everything, or only
// its first `capacity` bytes before every write fails.
class ShutSink : public OutputSink {
 public:
  std::size_t Write(OutputStream stream, std::string_view text) override {
    std::unique_lock lock(mutex_);
    // The wait gives up the mutex, which is what lets Open and Transcript in while a write is held
    // here.
    changed_.wait(lock, [this] { return open_; });
    // May be less than the text, or 0 once the capacity is used up. With a capacity of 8, a first
    // write of 6 bytes is taken whole and the next one of 6 gives only 2.
    const std::size_t taken = std::min(text.size(), capacity_ - taken_);
    taken_ += taken;
    // Runs of one stream as one, however the writer cut them.
    const char tag = stream == OutputStream::kOut ? 'o' : 'e';
    // A write that takes nothing leaves no tag, so a failed piece of the other stream cannot be
    // seen in the transcript.
    if (taken > 0 && (transcript_.empty() || last_tag_ != tag)) {
      transcript_ += std::string("[") + tag + "]";
      last_tag_ = tag;
    }
    transcript_.append(text.substr(0, taken));
    return taken;
  }
  std::string Failure() const override { return "No space left on device"; }

  void Open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // To be called before the first write: the room left is an unsigned difference, which would wrap
  // if the limit fell below what is already taken.
  void LimitTo(std::size_t capacity) {
    const std::lock_guard lock(mutex_);
    capacity_ = capacity;
  }
  std::string Transcript() const {
    const std::lock_guard lock(mutex_);
    return transcript_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::size_t capacity_ = std::string::npos;
  std::size_t taken_ = 0;
  std::string transcript_;
  char last_tag_ = 0;
};

struct Offered {
  OutputStream stream = OutputStream::kOut;
  std::string text;
  std::string source = "/dev/a";
};

std::vector<OutputPiece> PiecesOf(const Offered& offered) {
  return {{.stream = offered.stream, .text = offered.text}};
}

struct WriterCase {
  const char* name;
  std::size_t bound;
  // Handed over one by one while the reader takes nothing.
  std::vector<Offered> offers;
  // One result for each offer, in the same order.
  std::vector<bool> taken;
  // What the reader got once it read, stream by stream, in order.
  std::string transcript;
  std::uint64_t dropped = 0;
  // Only the sources named here are checked, so a case that leaves this empty says nothing about
  // them.
  std::map<std::string, std::uint64_t> not_written = {};
};

class LineWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(LineWriterTest, KeepsTheOrderUpToTheBoundAndCountsWhatItDrops) {
  const WriterCase& c = GetParam();
  ShutSink sink;
  LineWriter writer(sink, c.bound);
  std::vector<bool> taken;
  for (const Offered& offered : c.offers) {
    // The results are exact only if a piece already handed to the blocked sink still counts
    // against the bound. Otherwise they would depend on how soon the writing thread picked up the
    // first one.
    taken.push_back(writer.Offer(PiecesOf(offered), offered.source));
  }
  EXPECT_EQ(taken, c.taken);

  sink.Open();
  // Has to come after Open, as nothing can be written while the sink is shut. Once it returns, all
  // that was taken is in the transcript.
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), c.transcript);
  EXPECT_EQ(writer.LinesDropped(), c.dropped);
  EXPECT_EQ(writer.LinesFailed(), 0u);
  for (const auto& [source, lines] : c.not_written) {
    EXPECT_EQ(writer.LinesNotWritten(source), lines) << source;
  }
}

// In LinesCountedForTheirSource the first two lines use 2 * kCost + 6 of 3 * kCost + 8, which
// leaves kCost + 2. The two-line piece needs kCost + 6, "a2" kCost + 3 and the bar kCost + 9, so
// all three are refused, yet only 2 + 1 + 0 lines are counted. In the case with the large line, 6
// of 12 text bytes are used; 13 more do not fit, but the 5 of "last" do.
INSTANTIATE_TEST_SUITE_P(
    Flash, LineWriterTest,
    ::testing::Values(
        WriterCase{.name = "UnderTheBoundAllWaitInOrder",
                   .bound = 1 << 20,
                   .offers = {{.text = "one\n"},
                              {.stream = OutputStream::kErr, .text = "box\n"},
                              {.text = "two\n"},
                              {.text = "three\n"}},
                   .taken = {true, true, true, true},
                   .transcript = "[o]one\n[e]box\n[o]two\nthree\n"},
        WriterCase{.name = "PastTheBoundDropped",
                   // Room for two lines of four bytes and no more.
                   .bound = 2 * (4 + kCost),
                   .offers = {{.text = "one\n"},
                              {.text = "two\n"},
                              {.text = "3rd\n"},
                              {.stream = OutputStream::kErr, .text = "4th\n"}},
                   .taken = {true, true, false, false},
                   .transcript = "[o]one\ntwo\n",
                   .dropped = 2,
                   .not_written = {{"/dev/a", 2}}},
        WriterCase{.name = "ExactlyAtTheBoundTaken",
                   .bound = (4 + kCost) + (3 + kCost),
                   .offers = {{.text = "one\n"}, {.text = "tw\n"}, {.text = "x\n"}},
                   .taken = {true, true, false},
                   .transcript = "[o]one\ntw\n",
                   .dropped = 1},
        WriterCase{.name = "ASmallerLineStillFitsAfterALargeOneIsDropped",
                   .bound = 2 * kCost + 12,
                   .offers = {{.text = "first\n"}, {.text = "far too long\n"}, {.text = "last\n"}},
                   .taken = {true, false, true},
                   .transcript = "[o]first\nlast\n",
                   .dropped = 1},
        WriterCase{.name = "LinesCountedForTheirSource",
                   .bound = 3 * kCost + 8,
                   .offers = {{.text = "a1\n", .source = "/dev/a"},
                              {.text = "b1\n", .source = "/dev/b"},
                              // Two lines in one piece, dropped as two.
                              {.text = "b2\nb3\n", .source = "/dev/b"},
                              {.text = "a2\n", .source = "/dev/a"},
                              // A bar's redraw holds no line.
                              {.text = "\r[###---]", .source = "/dev/a"}},
                   .taken = {true, true, false, false, false},
                   .transcript = "[o]a1\nb1\n",
                   .dropped = 3,
                   .not_written = {{"/dev/a", 1}, {"/dev/b", 2}, {"/dev/c", 0}}}),
    testsupport::CaseName());

// A bar's erasure, the line and the redrawn bar belong together: half a group would leave the
// terminal without its bar or with the line run into it. The first group is charged 3 * kCost +
// 12, which leaves 52, and the second would need 3 * kCost + 13.
TEST(LineWriterPieces, TakesOrDropsTheirPiecesTogether) {
  ShutSink sink;
  LineWriter writer(sink, 3 * kCost + 64);
  const auto clear_line_bar = [](const std::string& line) {
    return std::vector<OutputPiece>{
        {.stream = OutputStream::kOut, .text = "\r\033[K"},
        {.stream = OutputStream::kErr, .text = line},
        {.stream = OutputStream::kOut, .text = "[#-]"},
    };
  };
  EXPECT_TRUE(writer.Offer(clear_line_bar("box\n"), "/dev/a"));
  // Two of these three pieces would fit; none goes.
  EXPECT_FALSE(writer.Offer(clear_line_bar("next\n"), "/dev/a"));
  sink.Open();
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), "[o]\r\033[K[e]box\n[o][#-]");
  // One, not three: lines are counted by their newlines, and only the middle piece has one.
  EXPECT_EQ(writer.LinesDropped(), 1u);
}

// The first two lines fill the bound exactly, so the later offers succeed only if written pieces
// give back their room. The count of lines lost stays at 1 after that.
TEST(LineWriterRoom, ComesBackOnceTheReaderCatchesUp) {
  ShutSink sink;
  LineWriter writer(sink, 2 * (4 + kCost));
  EXPECT_TRUE(writer.Offer({{.text = "one\n"}}, "p"));
  EXPECT_TRUE(writer.Offer({{.text = "two\n"}}, "p"));
  EXPECT_FALSE(writer.Offer({{.text = "3rd\n"}}, "p"));
  sink.Open();
  writer.Flush();
  EXPECT_TRUE(writer.Offer({{.text = "4th\n"}}, "p"));
  EXPECT_TRUE(writer.Offer({{.text = "5th\n"}}, "p"));
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), "[o]one\ntwo\n4th\n5th\n");
  EXPECT_EQ(writer.LinesNotWritten("p"), 1u);
}

// Ends the writer without a Flush, so the destructor itself has to wait for the sink and write
// what is left.
TEST(LineWriterEnd, WritesEverythingThatWaits) {
  ShutSink sink;
  auto writer = std::make_unique<LineWriter>(sink, 1 << 20);
  for (const char* line : {"one\n", "two\n", "three\n"}) {
    ASSERT_TRUE(writer->Offer({{.text = line}}, "p"));
  }
  // The reader comes back only while the writer is being ended, most likely.
  std::thread reader([&sink] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sink.Open();
  });
  writer.reset();
  reader.join();
  EXPECT_EQ(sink.Transcript(), "[o]one\ntwo\nthree\n");
}

TEST(LineWriterPut, WaitsForRoomInsteadOfDropping) {
  ShutSink sink;
  LineWriter writer(sink, 8 + kCost);
  ASSERT_TRUE(writer.Offer({{.text = "line 1\n"}}, "p"));
  std::atomic<bool> put_returned = false;
  std::thread summary([&] {
    writer.Put({{.text = "summary\n"}}, "p");
    put_returned = true;
  });
  // However long it is given, it does not return while the reader is away.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(put_returned);
  sink.Open();
  summary.join();
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), "[o]line 1\nsummary\n");
  EXPECT_EQ(writer.LinesDropped(), 0u);
}

// Such a piece can never fit beside the bound, so Put has to let it in when nothing else waits, or
// it would wait for ever. The sink is opened first so that nothing here depends on a second
// thread.
TEST(LineWriterPut, APieceLargerThanTheBoundGoesAlone) {
  ShutSink sink;
  sink.Open();
  LineWriter writer(sink, kCost);
  const std::string large(4 * kCost, 'x');
  writer.Put({{.text = large + "\n"}}, "p");
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), "[o]" + large + "\n");
}

// Six bytes go to "a-one" and two to "b-one", which counts as failed because it was cut. With
// "b-box" and "a-two" that makes three failed lines, two of them from /dev/b. None counts as
// dropped, since the bound had room for all; LinesNotWritten covers failed lines here as it covers
// dropped ones in the tests above.
TEST(LineWriterFailure, CountsTheLinesNotWrittenWholeAndSaysWhy) {
  ShutSink sink;
  // Takes the first line and half of the second, then nothing.
  sink.LimitTo(8);
  LineWriter writer(sink, 1 << 20);
  EXPECT_TRUE(writer.Offer({{.text = "a-one\n"}}, "/dev/a"));
  EXPECT_TRUE(writer.Offer({{.text = "b-one\n"}}, "/dev/b"));
  EXPECT_TRUE(writer.Offer({{.stream = OutputStream::kErr, .text = "b-box\n"}}, "/dev/b"));
  EXPECT_TRUE(writer.Offer({{.text = "a-two\n"}}, "/dev/a"));
  sink.Open();
  writer.Flush();
  EXPECT_EQ(sink.Transcript(), "[o]a-one\nb-");
  EXPECT_EQ(writer.LinesFailed(), 3u);
  EXPECT_EQ(writer.LinesDropped(), 0u);
  EXPECT_EQ(writer.LinesNotWritten("/dev/a"), 1u);
  EXPECT_EQ(writer.LinesNotWritten("/dev/b"), 2u);
  EXPECT_EQ(writer.Failure(), "No space left on device");
}

}  // namespace
}  // namespace flashtest
