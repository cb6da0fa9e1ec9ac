// End to end: starts the built loadersim on a pty and plays the tool's side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tools/loadersim/tests/srecord_builders.h"
#include "tools/loadersim/tests/tool_peer.h"

namespace loadersimtest {
namespace {

using testsupport::PrintTo;
// What one run leaves behind, gathered by Run once the child has ended. exit_status stays -1 when
// the child died from a signal instead of exiting.
struct SimResult {
  int exit_status = -1;
  std::string summary;  // last stdout line
  // The summary's key=value words as text. A key the summary leaves out is absent here, so at()
  // throws for it and fails the test; count() is the way to check that a key is missing.
  std::map<std::string, std::string> fields;
  std::string err;
  PeerLog peer;
  std::string records;  // the out file
};

// Splits at white space and cuts a word at its first '='. Words without '=' are dropped:
// "loadersim: result=ok bad=0" gives result -> "ok" and bad -> "0", while "loadersim:" vanishes. A
// key given twice keeps its last value.
std::map<std::string, std::string> ParseFields(const std::string& summary) {
  std::map<std::string, std::string> fields;
  std::istringstream words(summary);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// Opened as binary so that CR, LF and NUL come back as stored. A file that is missing or cannot be
// opened reads as an empty string, so comparing with "" does not tell a missing file from an empty
// one.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Makes one read and returns false once the descriptor is finished: end of file or a real error.
// An interrupted read or one with nothing to give returns true, so the caller polls again. The
// pipes are blocking, so call this after poll has reported the descriptor.
bool DrainInto(int fd, std::string& into) {
  char chunk[4096];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    into.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// Gives a test its own directory for loadersim's files, and Run, which starts the program, plays
// the tool against it and collects the outcome.
class LoaderSimRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised names hold a '/', which must not make a nested directory.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps test processes running side by side out of each other's directories;
    // within one process the test name does.
    dir_ = std::filesystem::temp_directory_path() /
           ("loadersim_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string OutPath() const { return (dir_ / "received.srec").string(); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Runs loadersim with `args` (plus --out and a device's pause of 100 ms
  // after each answer), resets it `resets` times through stdin (each reset
  // waits there for the boot that wants it) and plays the tool until it
  // exits.
  SimResult Run(std::vector<std::string> args, PeerConfig config, int resets = 1) {
    // The program's path must come first because it becomes argv[0]. The test's own arguments
    // follow the common ones.
    args.insert(args.begin(), {LOADERSIM_PATH, "--out", OutPath(), "--think-ms", "100"});
    int in_pipe[2], out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(in_pipe), 0);
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    const pid_t child = ::fork();
    // The child puts its pipe ends on the standard descriptors and becomes loadersim. If execv
    // fails it leaves with 127 through _exit, which skips the exit handlers and stream buffers
    // inherited from the test process.
    if (child == 0) {
      ::dup2(in_pipe[0], STDIN_FILENO);
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      // The pipe ends live on as descriptors 0 to 2, so the originals can go. The write end of
      // stdin matters most: if the child kept it, closing the parent's copy would not end the
      // child's stdin.
      for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
        ::close(fd);
      }
      // The pointers lead into the strings of args, which must stay unchanged until execv. The
      // list has to end in a null pointer.
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    SimResult result;
    std::string out;
    // Checked once per turn of the loop. poll waits at most one second, so a hung child is noticed
    // soon after the 60 seconds are up.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<ToolPeer> peer;
    // Until the slave is open this stays -1, and poll skips negative descriptors, so the third
    // entry below needs no special case.
    int slave = -1;
    bool out_open = true;
    bool err_open = true;
    // One thread serves stdout, stderr and the serial side together, because a child blocked on a
    // full pipe would stop answering the peer. The loop ends when both pipes report end of file,
    // which needs the write ends closed in the parent; otherwise it would run into the deadline.
    while (out_open || err_open) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "loadersim did not finish; stderr:\n" << result.err;
        ::kill(child, SIGKILL);
        // Leaves the loop instead of returning, so the descriptors are still closed and the child
        // is still reaped. The kill then shows as exit status -1.
        break;
      }
      // Waits for the line feed because the path may arrive in pieces. The slave is opened
      // non-blocking so that it cannot hold up the loop, and with O_NOCTTY so that it does not
      // become the test's controlling terminal.
      if (!peer && out.find('\n') != std::string::npos) {
        // First line: the slave to open, as the tool would open its port.
        slave = ::open(out.substr(0, out.find('\n')).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(slave, 0) << out;
        // With no slave there is nobody to answer the prompts, so the child is stopped now and not
        // at the deadline.
        if (slave < 0) {
          ::kill(child, SIGKILL);
          break;
        }
        // Raw mode comes before the peer starts. A terminal's usual settings would echo bytes,
        // hold input back until a line end and turn CR into LF, spoiling both the prompts and the
        // exact comparisons of raw. TCSANOW leaves input that has already arrived in place, where
        // TCSAFLUSH would discard it.
        termios settings{};
        tcgetattr(slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(slave, TCSANOW, &settings);
        peer.emplace(slave, config);
        // The reset lines go in together and wait in the pipe. Its write end stays open until the
        // loop is over, so loadersim does not see its stdin end in the middle of a run.
        for (int i = 0; i < resets; ++i) EXPECT_EQ(::write(in_pipe[1], "reset\n", 6), 6);
      }
      pollfd entries[3] = {
          {out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0},
          {err_pipe[0], static_cast<short>(err_open ? POLLIN : 0), 0},
          {slave, static_cast<short>(peer && !peer->Log().hung_up ? POLLIN : 0), 0}};
      // A timeout or an interrupted poll goes round again, which also brings the deadline check.
      if (::poll(entries, 3, 1000) <= 0) continue;
      // Tests revents as a whole and not just POLLIN, since a closed pipe may report only POLLHUP
      // and the read is what turns that into end of file.
      if (entries[0].revents) out_open = DrainInto(out_pipe[0], out);
      if (entries[1].revents) err_open = DrainInto(err_pipe[0], result.err);
      if (entries[2].revents && peer) peer->Service();
    }
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // Reaping the child comes before the out file is read further down, so the file is complete by
    // then.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (slave >= 0) ::close(slave);

    // Exit status 127 points to execv having failed, -1 to a signal.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // The trailing line feeds had to go first, or the last line would be empty. With a single line
    // rfind returns npos, and npos + 1 wraps to 0, which takes the whole text.
    result.summary = out.substr(out.rfind('\n') + 1);
    result.fields = ParseFields(result.summary);
    // A run that never got as far as a peer keeps the empty log.
    if (peer) result.peer = peer->Log();
    result.records = ReadFile(OutPath());
    return result;
  }

  std::filesystem::path dir_;
};

// A header, `count` data records of 32 bytes (CRs and 'S' among them) and S9.
std::vector<std::string> MakeImage(std::size_t count) {
  // The result has count + 2 lines: index 0 is the header, 1 to count are the data records and the
  // last is the end record. Tests rely on these positions when they cut the image with AsFile.
  std::vector<std::string> lines{MakeSrecord('0', 0, {'l', 'o', 'g', 'o'})};
  // Neighbouring records differ, so a lost, repeated or swapped one shows up. Record 1 holds (7 +
  // 2 * 13) % 256 = 33 at index 2, for instance.
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> data(32);
    for (std::size_t j = 0; j < data.size(); ++j) {
      data[j] = static_cast<std::uint8_t>((i * 7 + j * 13) % 256);
    }
    // A CR directly followed by 'S' looks like a record end and a new start. A reader that looked
    // for line ends instead of going by the count would break here.
    data[3] = 0x0D;
    data[4] = 'S';
    // Addresses start at 0x10000, beyond 16 bits, so the records need type 2 with its three
    // address bytes. They run on without gaps: record 39 starts at 0x104E0.
    lines.push_back(MakeSrecord('2', static_cast<std::uint32_t>(0x10000 + 32 * i), data));
  }
  lines.push_back(MakeSrecord('9', 0, {}));
  return lines;
}

// Joins lines from up to but not including to, with an LF after each, as the out file holds them.
// Starting at 1 leaves out the header.
std::string AsFile(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += lines[i] + "\n";
  return text;
}

// The lines the peer should see in one boot. "Erase failed" stands between two erase prompts and
// not after the last: five prompts give five "Erase started" and four "Erase failed".
std::vector<std::string> BootLines(const char* download, int erase_prompts, bool address_error) {
  std::vector<std::string> lines{"Korvel boot loader 2.1", "(c) Korvel Devices",
                                 "Boot vmfltot v1.4"};
  for (int i = 1; i <= erase_prompts; ++i) {
    lines.push_back("Erase started");
    if (i < erase_prompts) lines.push_back("Erase failed");
  }
  if (address_error) lines.push_back("Flash error at address 0x0000");
  lines.push_back("Erase OKAY");
  lines.push_back(download);
  lines.push_back("Program flash complete");
  return lines;
}

// One boot dialogue with its expected outcome. erase_byte is what the peer sends and has to agree
// with any --erase in args, or the erase prompt goes unanswered.
struct DialogueCase {
  std::string name;
  std::vector<std::string> args;
  char erase_byte;
  std::vector<std::string> lines;  // what the tool must see, in order
  std::string answers;             // what it must have sent
  // What the peer should have concluded about the erase. The cases with five and seven erase
  // prompts expect true, those with one expect false.
  bool can_not_erase;
};

class Dialogue : public LoaderSimRun, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, RunsToTheEndAndKeepsTheImage) {
  const DialogueCase& c = GetParam();
  const std::vector<std::string> image = MakeImage(40);
  // 40 records make a short image, so the case is about the dialogue and not about throughput.
  const SimResult result = Run(c.args, {c.erase_byte, true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.fields.at("result"), "ok");
  EXPECT_EQ(result.fields.at("bad"), "0");
  EXPECT_EQ(result.fields.at("unexpected"), "0");
  // One reaction per prompt that wants an answer: all but the banner and
  // the closing line.
  EXPECT_EQ(result.fields.at("reactions"), std::to_string(c.answers.size() + 1));
  // Compares the whole list, so an extra, missing or reordered line fails as well. The answers are
  // one character each: " XL" with the four prompts gives four reactions, because the image itself
  // answers the download prompt.
  EXPECT_EQ(result.peer.lines, c.lines);
  EXPECT_EQ(result.peer.answers, c.answers);
  EXPECT_EQ(result.peer.can_not_erase, c.can_not_erase);
  EXPECT_EQ(result.peer.transfers_completed, 1);
  // The tool never sends the first line.
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
  // 41 records arrive: 40 with data and the end record.
  EXPECT_EQ(result.fields.at("records"), std::to_string(image.size() - 1));
  // The end record carries no data, so the count is exactly 1280.
  EXPECT_EQ(result.fields.at("bytes"), std::to_string(40 * 32));
  // The transfer's time is reported, and no flood's.
  EXPECT_GE(std::stod(result.fields.at("transfer_ms")), std::stod(result.fields.at("stream_ms")));
  EXPECT_EQ(result.fields.count("flood_ms"), 0u);
}

// In the erase cases the number of X answers equals the number of erase prompts. AddressError
// differs: it has a single "Erase started" but expects two X, and so five reactions.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Dialogue,
    ::testing::Values(DialogueCase{.name = "Normal",
                                   .args = {},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 1, false),
                                   .answers = " XL",
                                   .can_not_erase = false},
                      DialogueCase{.name = "PortwatchEraseByte",
                                   .args = {"--erase", "E"},
                                   .erase_byte = 'E',
                                   .lines = BootLines("Download Now", 1, false),
                                   .answers = " EL",
                                   .can_not_erase = false},
                      DialogueCase{.name = "FlashToRomPrompt",
                                   .args = {"--prompt", "flash"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Flash write to rom", 1, false),
                                   .answers = " XL",
                                   .can_not_erase = false},
                      // The tool sees whole lines although each prompt came in two writes.
                      DialogueCase{.name = "SplitPrompts",
                                   .args = {"--scenario", "split-prompts"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 1, false),
                                   .answers = " XL",
                                   .can_not_erase = false},
                      DialogueCase{.name = "EraseFails",
                                   .args = {"--scenario", "erase-fails"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 5, false),
                                   .answers = " XXXXXL",
                                   .can_not_erase = true},
                      DialogueCase{.name = "ManyErasePrompts",
                                   .args = {"--erase-prompts", "7"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 7, false),
                                   .answers = " XXXXXXXL",
                                   .can_not_erase = true},
                      // Prompts at random moments change nothing on the wire.
                      DialogueCase{.name = "ThinkJitter",
                                   .args = {"--scenario", "erase-fails", "--think-jitter-ms", "30"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 5, false),
                                   .answers = " XXXXXL",
                                   .can_not_erase = true},
                      DialogueCase{.name = "AtTheLineRate",
                                   .args = {"--line-rate"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 1, false),
                                   .answers = " XL",
                                   .can_not_erase = false},
                      DialogueCase{.name = "AddressError",
                                   .args = {"--scenario", "address-error"},
                                   .erase_byte = 'X',
                                   .lines = BootLines("Download Now", 1, true),
                                   .answers = " XXL",
                                   .can_not_erase = false}),
    testsupport::CaseName());

// 40 records of 40 wire bytes and a 7-byte end record make 1607 bytes. Less the two slices that
// leaves 1491, so stream_ms must be at least about 259.
TEST_F(LoaderSimRun, LineRateTakesTheImageNoFasterThanTheLine) {
  const SimResult result = Run({"--line-rate"}, {'X', true, MakeImage(40)});
  // Stops here on failure, because the fields below may be missing or mean nothing after a failed
  // run.
  ASSERT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  const double wire_bytes = std::stod(result.fields.at("wire_bytes"));
  // Keeps the bound meaningful: with 116 bytes or fewer it would be zero or negative and hold for
  // any time.
  ASSERT_GT(wire_bytes, 1000);
  // The pacer may run one 10 ms slice (58 bytes) ahead, and the first byte's
  // time stamp may fall anywhere in its own slice: beyond those two slices
  // the bytes come at 5,760 bytes/s at most. Unpaced they would all come
  // within a few milliseconds.
  EXPECT_GE(std::stod(result.fields.at("stream_ms")), (wire_bytes - 2 * 58) * 1000 / 5760)
      << result.summary;
}

// The Dialogue case for split prompts sees whole lines and would pass without a split; this one
// looks at the separate reads in chunks.
TEST_F(LoaderSimRun, SplitPromptsReallyArriveInTwoPieces) {
  const SimResult result = Run({"--scenario", "split-prompts"}, {'X', true, MakeImage(4)});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Each first half came to the peer on its own, cut inside the key word.
  for (const char* half : {"Boot vmfl", "Erase sta", "Erase OK", "Download N", "Prog"}) {
    // Looks at the end of a chunk, since a read may also bring bytes from before the prompt. A
    // whole line ends in CR LF, so a match means the read stopped inside the word.
    EXPECT_TRUE(std::any_of(result.peer.chunks.begin(), result.peer.chunks.end(),
                            [&](const std::string& chunk) { return chunk.ends_with(half); }))
        << half;
  }
}

// The image goes on past its end record, with an empty line at index 12 and an S5 record at index
// 13. Keeping that S5 shows that the end record did not close the image.
TEST_F(LoaderSimRun, PortwatchImageEndsWhenTheLineGoesQuiet) {
  std::vector<std::string> image = MakeImage(10);
  image.push_back("");  // an empty line of the file
  image.push_back(MakeSrecord('5', 10, {}));
  const SimResult result = Run({"--until-quiet", "300", "--erase", "E"}, {'E', false, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.fields.at("result"), "ok");
  // Everything is sent: the header, the lines after the end record too.
  std::string expected = AsFile(image, 0, 12) + image[13] + "\n";
  EXPECT_EQ(result.records, expected);
  // The blank line put nothing on the wire.
  std::vector<std::string> sent = image;
  // WireForm gets the lines without the empty one, so an equal size shows that nothing was sent in
  // its place.
  std::erase(sent, "");
  EXPECT_EQ(std::stoul(result.fields.at("wire_bytes")), WireForm(sent).size());
  EXPECT_EQ(result.err.find("empty lines"), std::string::npos) << result.err;
}

TEST_F(LoaderSimRun, VanishHangsUpTheToolInTheMiddleOfTheImage) {
  // Far more than the pseudo-terminal holds, so the tool is still sending
  // when the device goes, however slowly the device reads.
  const std::vector<std::string> image = MakeImage(5000);
  // 5000 records come to about 200,000 bytes on the wire, a hundred times the 2000 after which the
  // device is told to go.
  const SimResult result =
      Run({"--scenario", "vanish", "--interrupt-after", "2000"}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_EQ(result.fields.at("result"), "vanished");
  EXPECT_TRUE(result.peer.hung_up);
  EXPECT_EQ(result.peer.transfers_failed, 1);
  EXPECT_EQ(result.peer.transfers_completed, 0);
  // What came before the cut was kept, and is the start of the image.
  const std::size_t records = std::stoul(result.fields.at("records"));
  // A data record takes 40 bytes on the wire: 'S', type, count, 3 address bytes, 32 data bytes,
  // checksum and CR. 2000 bytes hold 50 of them, and one is allowed for the cut.
  EXPECT_GE(records, 2000u / 40u - 1);
  EXPECT_LT(records, image.size() - 1);
  // Using the reported count as the upper end checks two things: the summary agrees with the file,
  // and the file has no gap before the cut.
  EXPECT_EQ(result.records, AsFile(image, 1, 1 + records));
  // The closing line must not have come, since the boot did not finish.
  EXPECT_EQ(result.peer.lines.back(), "Download Now");
}

TEST_F(LoaderSimRun, StallMakesTheToolTimeOutAndTheImageComesAgain) {
  // Far more than the pty buffers, so the tool's writes block and time out.
  const std::vector<std::string> image = MakeImage(2000);
  const SimResult result = Run({"--scenario", "stall", "--stall-ms", "1500"}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.fields.at("result"), "ok");
  EXPECT_EQ(result.fields.at("retransfers"), "1");
  EXPECT_EQ(result.peer.transfers_failed, 1);
  EXPECT_EQ(result.peer.transfers_completed, 1);
  // The image appears once from its first record, so what came in before the stall was not kept in
  // front of the second attempt.
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
  // The four prompts of a normal boot and the second "Download Now".
  EXPECT_EQ(result.fields.at("reactions"), "5");
  const std::vector<std::string> tail(result.peer.lines.end() - 4, result.peer.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Download Now", "Download timeout", "Download Now",
                                            "Program flash complete"}));
}

TEST_F(LoaderSimRun, StallResetWaitsForTheResetAndItsNextBootTakesTheWholeImage) {
  const std::vector<std::string> image = MakeImage(2000);
  // Two cycles need two resets: one starts the first boot, the other releases the wait after the
  // stall.
  const SimResult result = Run({"--scenario", "stall-reset", "--stall-ms", "1500", "--cycles", "2"},
                               {'X', true, image}, 2);

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.fields.at("result"), "ok");
  EXPECT_EQ(result.fields.at("cycles"), "2");
  EXPECT_EQ(result.fields.at("retransfers"), "1");
  EXPECT_EQ(result.peer.transfers_failed, 1);
  EXPECT_EQ(result.peer.transfers_completed, 1);
  // The cut boot keeps nothing; the second has the whole image.
  EXPECT_EQ(ReadFile(Path("received.srec.1")), "");
  // With two cycles the records are in files numbered by boot, so the test reads those and leaves
  // result.records alone.
  EXPECT_EQ(ReadFile(Path("received.srec.2")), AsFile(image, 1, image.size()));
  EXPECT_NE(result.err.find("waiting for a reset"), std::string::npos) << result.err;
  // Both boots answered whole, "L" included.
  EXPECT_EQ(result.peer.answers, " XL XL");
}

// The same stall with one reset and no --cycles: the failed transfer is still counted, but the run
// ends with its own result and status 1.
TEST_F(LoaderSimRun, StallResetWithoutASecondBootEndsWithoutReset) {
  const std::vector<std::string> image = MakeImage(2000);
  const SimResult result =
      Run({"--scenario", "stall-reset", "--stall-ms", "1500"}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 1) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.fields.at("result"), "no-reset");
  EXPECT_EQ(result.fields.at("retransfers"), "1");
}

// 300 records are about 12,000 wire bytes, enough to pass both the 1024 and the 2048 mark looked
// for below.
TEST_F(LoaderSimRun, ChatterWhileTheImageComesInFiresNothing) {
  const std::vector<std::string> image = MakeImage(300);
  const SimResult result = Run({"--scenario", "chatter"}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
  // Searched in the raw bytes, which shows that the chatter did reach the tool; otherwise the
  // unchanged answers would prove nothing.
  EXPECT_NE(result.peer.raw.find("rx 1024\r\n"), std::string::npos);
  EXPECT_NE(result.peer.raw.find("rx 2048\r\n"), std::string::npos);
  EXPECT_EQ(result.peer.answers, " XL");
}

// A flood scenario and whether its text is broken into lines, which decides the size and the CR
// count expected.
struct FloodCase {
  std::string scenario;
  bool has_line_ends;
};

// The scenario would not do as a test name: gtest allows letters, digits and underscores there,
// and "flood-nocr" has a hyphen.
std::string Name(const FloodCase& c) {
  return c.has_line_ends ? "WithCr" : "WithoutCr";
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FloodCase& c, std::ostream* os) {
  *os << c.scenario;
}

class Flood : public LoaderSimRun, public ::testing::WithParamInterface<FloodCase> {};

// The log loadersim writes is the reference for what the peer received, as the test does not know
// the flood's text beforehand.
TEST_P(Flood, ReachesTheToolExactlyAsLoggedThenTheBootGoesOn) {
  const std::vector<std::string> image = MakeImage(4);
  const SimResult result = Run({"--scenario", GetParam().scenario, "--flood-bytes", "300000",
                                "--flood-log", Path("flood.log")},
                               {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  const std::string flood = ReadFile(Path("flood.log"));
  const std::string banner = "Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n";
  // The 7 is the length of "Boot vm". Including the start of the next prompt shows that nothing
  // was lost or added at either edge of the flood. If raw is too short, substr returns what there
  // is and the comparison fails.
  EXPECT_EQ(result.peer.raw.substr(0, banner.size() + flood.size() + 7),
            banner + flood + "Boot vm");
  const std::size_t crs = static_cast<std::size_t>(std::count(flood.begin(), flood.end(), '\r'));
  if (GetParam().has_line_ends) {
    // Here the line ends count towards the 300,000 bytes, and over 1000 CRs mean lines of under
    // 300 bytes on average.
    EXPECT_EQ(flood.size(), 300000u);
    EXPECT_GT(crs, 1000u);
  } else {
    EXPECT_EQ(flood.size(), 300002u);  // the run and the CR LF closing it
    EXPECT_EQ(crs, 1u);
  }
  EXPECT_EQ(result.peer.answers, " XL");
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Flood,
                         ::testing::Values(FloodCase{"flood", true},
                                           FloodCase{"flood-nocr", false}),
                         testsupport::CaseName());

// At 200,000 bytes a second the 20,000 bytes should take about a tenth of a second, so pacing is
// exercised without a long test.
TEST_F(LoaderSimRun, PacedFloodOfFixedLinesReachesTheToolExactly) {
  const std::vector<std::string> image = MakeImage(4);
  const SimResult result =
      Run({"--scenario", "flood", "--flood-bytes", "20000", "--flood-line", "80", "--flood-rate",
           "200000", "--flood-slice", "50", "--flood-log", Path("flood.log")},
          {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  const std::string flood = ReadFile(Path("flood.log"));
  ASSERT_EQ(flood.size(), 20000u);
  // The first CR at index 80 means 80 bytes of text before it: the line length does not count the
  // line end.
  EXPECT_EQ(flood.find('\r'), 80u);
  const std::string banner = "Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n";
  EXPECT_EQ(result.peer.raw.substr(0, banner.size() + flood.size() + 7),
            banner + flood + "Boot vm");
  // Checks that the field is there and is a number, since at() throws when it is missing. It sets
  // no limit on the time.
  EXPECT_GE(std::stod(result.fields.at("flood_ms")), 0.0);
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
}

// Relies on the raw mode set in Run: with usual terminal settings a CR would be changed and
// control bytes such as 0x03 acted upon.
TEST_F(LoaderSimRun, NoiseFloodReachesTheToolExactlyAsLogged) {
  const std::vector<std::string> image = MakeImage(4);
  const SimResult result = Run(
      {"--scenario", "flood-noise", "--flood-bytes", "100000", "--flood-log", Path("flood.log")},
      {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  const std::string flood = ReadFile(Path("flood.log"));
  ASSERT_EQ(flood.size(), 100002u);  // the noise and the CR LF closing it
  // Line ends, NUL and high bytes among it.
  for (const char byte : {'\r', '\n', '\0', '\xFF'}) EXPECT_NE(flood.find(byte), std::string::npos);
  const std::string banner = "Korvel boot loader 2.1\r\n(c) Korvel Devices\r\n";
  EXPECT_EQ(result.peer.raw.substr(0, banner.size() + flood.size() + 7),
            banner + flood + "Boot vm");
  EXPECT_EQ(result.peer.answers, " XL");
  EXPECT_EQ(result.records, AsFile(image, 1, image.size()));
}

TEST_F(LoaderSimRun, WireLogHoldsExactlyTheImageBytesTaken) {
  const std::vector<std::string> image = MakeImage(30);
  const SimResult result = Run({"--wire-log", Path("wire.bin")}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 0) << result.summary << "\n" << result.err;
  // The header is dropped because the peer does not send it; the rest is turned into its binary
  // form for the comparison.
  const std::vector<std::string> sent(image.begin() + 1, image.end());
  const std::vector<std::uint8_t> expected = WireForm(sent);
  // Builds the string from a range, so NUL bytes in the records do not cut it short.
  EXPECT_EQ(ReadFile(Path("wire.bin")), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(result.fields.at("wire_bytes"), std::to_string(expected.size()));
}

TEST_F(LoaderSimRun, BadChecksumIsCountedAndTheRecordLeftOut) {
  std::vector<std::string> image = MakeImage(6);
  // Index 3 is the third data record, as the header is at 0.
  std::string& damaged = image[3];
  // The last character is the low hex digit of the checksum. '0' becomes '1' and anything else
  // becomes '0', so the digit is sure to change. The count stays right, so the record is still
  // framed correctly and the next one is found.
  damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
  const SimResult result = Run({}, {'X', true, image});

  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.fields.at("result"), "bad-records");
  EXPECT_EQ(result.fields.at("bad"), "1");
  EXPECT_EQ(result.records, AsFile(image, 1, 3) + AsFile(image, 4, image.size()));
  EXPECT_NE(result.err.find("bad checksum"), std::string::npos) << result.err;
}

// The loader wants 'E' and the peer sends 'X'. The short answer timeout ends the run long before
// the deadline in Run.
TEST_F(LoaderSimRun, WrongEraseByteIsUnexpectedAndNeverAnswers) {
  const SimResult result =
      Run({"--erase", "E", "--answer-timeout", "1000"}, {'X', true, MakeImage(2)});

  EXPECT_EQ(result.exit_status, 1);
  // An unexpected byte was counted too, but the missing answer is what the result names.
  EXPECT_EQ(result.fields.at("result"), "no-answer");
  EXPECT_EQ(result.fields.at("unexpected"), "1");
  // No later prompt came, so the wrong byte did not move the boot on.
  EXPECT_EQ(result.peer.lines.back(), "Erase started");
  EXPECT_NE(result.err.find("no answer to 'Erase started'"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace loadersimtest
