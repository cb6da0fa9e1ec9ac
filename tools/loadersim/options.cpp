/*
 * Turns the command line into an Options value, and holds the usage text and the scenario names.
 * Parser::Run walks the arguments once: it deals with the options that take no value itself,
 * checks other names with Known, finds their value and hands both to Apply. Apply converts and
 * range-checks the value; when it refuses, Bad has left the message in error_ for Run to return.
 * Adding an option with a value therefore means touching Known, Apply and the usage text together.
 */
#include "tools/loadersim/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace loadersim {
namespace {

// Read both ways: Apply looks up a scenario by name, ScenarioName a name by scenario. Keep the
// size in step with the entries: too small does not compile, while too large leaves entries with
// an empty name, which an empty --scenario value would match.
constexpr std::array<std::pair<std::string_view, Scenario>, 12> kScenarios{{
    {"normal", Scenario::kNormal},
    {"erase-fails", Scenario::kEraseFails},
    {"address-error", Scenario::kAddressError},
    {"split-prompts", Scenario::kSplitPrompts},
    {"chatter", Scenario::kChatter},
    {"stall", Scenario::kStall},
    {"stall-reset", Scenario::kStallReset},
    {"vanish", Scenario::kVanish},
    {"flood", Scenario::kFlood},
    {"flood-nocr", Scenario::kFloodNoCr},
    {"flood-noise", Scenario::kFloodNoise},
    {"box-flood", Scenario::kBoxFlood},
}};

// One day, 86,400,000 ms. The cap keeps sums of a few such times, or a time added to the clock,
// far from overflow.
constexpr std::uint64_t kMaxMillis = 24ull * 3600 * 1000;

// Plain text, not built from the code: a changed default, limit or scenario has to be changed here
// by hand as well. As a raw string it keeps its line breaks, and a closing parenthesis directly
// followed by a double quote would end it.
constexpr std::string_view kUsage = R"(usage: loadersim [options]

Plays a Korvel boot loader on a serial line. Without --device it makes a
pseudo-terminal and prints its slave path as the first line on stdout.
After each reset it prints a banner and the prompts, waits for each answer,
takes the image ("S", type digit, the record's bytes, CR), checks every
record's count and checksum and writes the good records as an S-record file.
The last line on stdout is a summary.

  --device PATH         use this tty (raw, 57600 8N1) instead of a pty
  --scenario NAME       normal (default), erase-fails, address-error,
                        split-prompts, chatter, stall, stall-reset, vanish,
                        flood, flood-nocr, flood-noise, box-flood (see below)
  --out FILE            records file (default received.srec); with
                        --cycles above 1, cycle n writes FILE.n
  --erase X|E           erase byte to accept (default: either; the first
                        one seen in a cycle is then required)
  --prompt now|flash    "Download Now" (default) or "Flash write to rom"
  --until-quiet MS      the image ends when the line has been quiet MS ms
                        (for portwatch, which sends to the end of the
                        file); default: at the first S7/S8/S9 record
  --reset MODE          on-stdin (default: a line read from stdin starts
                        each boot), now, or after:MS
  --cycles N            boot N times, each after its own reset (default 1)
  --flood-bytes N       size of the flood output (default 4194304)
  --flood-log FILE      write exactly the bytes the flood sent
  --wire-log FILE       write exactly the image bytes taken, of every
                        cycle's kept transfer one after another
  --flood-seed N        seed of the flood text and of the think jitter
                        (default 1)
  --flood-rate N        print the flood at N bytes/s, on a schedule that
                        catches up when the tool held it back (default 0:
                        as fast as the line takes it)
  --flood-slice MS      a paced flood writes what is due once every MS
                        milliseconds, 1..1000 (default 10; 2 is about a
                        UART's pace, 50 a 50 ms poll's chunks)
  --flood-line N        flood lines of exactly N characters before their
                        CR LF, the last one sized to fit (default 0: lengths
                        0..99 at random); scenario flood only
  --flood-ms MS         how long each flood of box-flood runs (default 60000)
  --erase-prompts N     "Erase started" N times, "Erase failed" between
                        them (default 1; 5 in erase-fails)
  --stall-ms MS         how long stall stops reading (default 3000)
  --interrupt-after N   image bytes taken before stall or vanish (default 1024)
  --answer-timeout MS   longest wait for an answer or the next image byte
                        (default 30000)
  --think-ms MS         pause after an answer before the next line, as a
                        device takes a moment to act (default 20)
  --think-jitter-ms MS  lengthen each such pause by 0..MS at random, so
                        that prompts fall anywhere in the tool's poll
                        period (default 0)
  --split-ms MS         pause inside a split prompt (default 120)
  --settle-ms MS        time after the last line in which any byte from
                        the tool counts as unexpected (default 200)
  --line-rate           send and take bytes at 57600 baud 8N1 (5,760 bytes/s)
                        both ways, as a real serial line does, instead of as
                        fast as the pty takes them
  --help                this text
  --version             the version of the bench tools it belongs to

Boot sequence: "Korvel boot loader 2.1", "(c) Korvel Devices", then
"Boot vmfltot v1.4" (wants 0x20), "Erase started" (wants the erase byte),
"Erase OKAY" (wants "L"), "Download Now" or "Flash write to rom" (wants the
image), then "Program flash complete". Lines end with CR LF.

Scenarios:
  erase-fails    "Erase started" five times, "Erase failed" between them,
                 each wanting the erase byte (the tools give up at the
                 fourth); then the boot goes on with "Erase OKAY"
  address-error  after the first erase answer, "Flash error at address
                 0x0000", wanting the erase byte again
  split-prompts  every prompt goes out in two writes, cut inside its key
                 word, --split-ms apart
  chatter        "rx <bytes>" every 1024 image bytes while the image comes
                 in; dropped rather than queued past 4 KB if the tool does
                 not read meanwhile
  stall          stops reading for --stall-ms after --interrupt-after image
                 bytes; if the image then stops before its end record (or
                 inside a record), prints "Download timeout" and the download
                 prompt again and takes the whole image anew (the records
                 file holds that second image); if it completes, nothing more
                 happens. To make the tool time out, the rest of the image
                 must exceed what the kernel buffers (about 20 KB on a pty)
  stall-reset    the first boot stalls as stall does; once the image stops
                 short the loader waits for a reset instead of asking again,
                 dropping what the tool sends meanwhile (a retransfer, no
                 records kept), and the next boot takes the whole image. Give
                 --cycles 2; a last boot cut so ends with result=no-reset
  vanish         closes the line after --interrupt-after image bytes and ends
                 (result=vanished, exit 3); the records so far are written
  flood          --flood-bytes of lines after the banner, then the boot goes on
  flood-nocr     the same without any CR or LF, then CR LF, then the boot
                 goes on (the flood log holds the run and that CR LF)
  flood-noise    --flood-bytes of random bytes of every value (CR, LF and
                 NUL among them, prompt words possible), then CR LF, then
                 the boot goes on
  box-flood      for a tool without its image: "Download Now" 16 times,
                 --think-ms apart, each answered by a box and nothing on
                 the line; then --flood-ms of CRs and --flood-ms of text
                 lines, as fast as the line takes them (a tool that holds
                 its reading takes little); then "Boot vmfltot v1.4" every
                 2 s until 0x20 comes, within --answer-timeout, and the end

Summary: loadersim: cycles= records= bytes= (data bytes of the records
written) wire_bytes= (image bytes received) bad= unexpected= retransfers=
reactions= median_ms= max_ms= (prompt CR sent to first answer byte read)
transfer_ms= (download prompt's CR sent to the last image byte read, summed
over the cycles; only once an image came) stream_ms= (the same from the
first image byte read) flood_ms= (first flood byte written to the last one
taken; only when a flood went out)
seconds= (first reset to the end) result=ok|bad-records|unexpected|
no-answer|hangup|no-reset|vanished|failed

Exit status: 0 all good; 1 a bad record, an unexpected byte, no answer in
time (or the tool stopped reading), the tool hung up, or stdin ended before
a reset; 2 bad command line, or the line or a file could not be opened or
used; 3 vanished (scenario vanish).
)";

// Takes decimal digits alone, with max itself allowed. Signs, spaces and an empty text make
// from_chars fail, a number beyond 64 bits gives its range error, and "12x" is refused because the
// conversion stops before the end of the text.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// Good for one Run: index_ only moves forward and is not set back. The argument array has to
// outlive the parser, which keeps a span of it.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> args) : args_(args) {}

  ParseResult Run() {
    ParseResult result;
    // Filled apart from the result, so a failure halfway cannot hand out half-set options.
    Options options;
    while (index_ < args_.size()) {
      std::string_view arg = args_[index_++];
      std::optional<std::string_view> inline_value;
      // Splits at the first '=', so "--out=a=b" gives the value "a=b". "--out=" gives an empty
      // value, which is not a missing one: Apply gets to refuse it. An argument without the
      // leading "--" is left whole.
      if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        inline_value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
      // Returns at once, so whatever follows is not checked; a bad argument before it has already
      // ended the run with an error.
      if (arg == "--help" || arg == "-h") {
        result.help = true;
        return result;
      }
      // Has to be handled before the value is fetched, or it would swallow the next argument.
      if (arg == "--line-rate") {
        if (inline_value) return Fail("--line-rate takes no value");
        options.line_rate = true;
        continue;
      }
      if (arg == "--version") {
        result.version = true;
        return result;
      }
      // Asked before a value is fetched, so an unknown last argument is reported as unknown and
      // not as lacking a value, and Apply sees only names from the list.
      if (!Known(arg)) return Fail("unknown option " + std::string(arg));
      // Without '=', the next argument is the value whatever it looks like: "--out --cycles" names
      // a file "--cycles".
      const std::optional<std::string_view> value = inline_value ? inline_value : Next();
      if (!value) return Fail("missing value for " + std::string(arg));
      // A false from Apply comes by way of Bad, so error_ holds the message by now.
      if (!Apply(arg, *value, options)) return Fail(error_);
    }
    // The only place that sets options, which is how the caller tells success from failure.
    result.options = std::move(options);
    return result;
  }

 private:
  // The options that take a value. Each needs a branch in Apply: a name listed only here would be
  // accepted and have no effect, and a branch for a name not listed here would never run.
  static bool Known(std::string_view arg) {
    static constexpr std::string_view kNames[] = {
        "--device",          "--scenario",       "--out",        "--erase",
        "--prompt",          "--until-quiet",    "--reset",      "--cycles",
        "--flood-bytes",     "--flood-log",      "--flood-seed", "--stall-ms",
        "--interrupt-after", "--answer-timeout", "--think-ms",   "--split-ms",
        "--settle-ms",       "--flood-rate",     "--flood-line", "--erase-prompts",
        "--think-jitter-ms", "--wire-log",       "--flood-ms",   "--flood-slice",
    };
    return std::find(std::begin(kNames), std::end(kNames), arg) != std::end(kNames);
  }

  // Moves past what it returns, so Run does not take the value for the next option.
  std::optional<std::string_view> Next() {
    if (index_ >= args_.size()) return std::nullopt;
    return args_[index_++];
  }

  // Starts from a fresh result, so an error comes without options, help or version set.
  static ParseResult Fail(std::string message) {
    ParseResult result;
    result.error = std::move(message);
    return result;
  }

  // Returns false so that a caller can record the message and refuse in one statement.
  bool Bad(std::string_view arg, std::string_view value) {
    error_ = "bad value for " + std::string(arg) + ": '" + std::string(value) + "'";
    return false;
  }

  // Accepts 0 and leaves `into` alone on failure. Options for which 0 makes no sense check for it
  // after the call.
  bool ReadMillis(std::string_view arg, std::string_view value, Millis& into) {
    const auto number = ParseNumber(value, kMaxMillis);
    if (!number) return Bad(arg, value);
    into = Millis(static_cast<Millis::rep>(*number));
    return true;
  }

  // Stores one value and returns whether it was good. Nothing notes that an option was seen
  // before, so when one is repeated the last value wins.
  bool Apply(std::string_view arg, std::string_view value, Options& options) {
    if (arg == "--device") {
      if (value.empty()) return Bad(arg, value);
      options.device = value;
    } else if (arg == "--scenario") {
      for (const auto& [name, scenario] : kScenarios) {
        if (name == value) {
          options.scenario = scenario;
          return true;
        }
      }
      return Bad(arg, value);
    } else if (arg == "--out") {
      if (value.empty()) return Bad(arg, value);
      options.out = value;
    } else if (arg == "--erase") {
      // The whole value is compared, so "XE" or a lower-case "x" is refused and value[0] is sure
      // to exist.
      if (value != "X" && value != "E") return Bad(arg, value);
      options.erase_byte = value[0];
    } else if (arg == "--prompt") {
      if (value == "now") {
        options.prompt = DownloadPrompt::kNow;
      } else if (value == "flash") {
        options.prompt = DownloadPrompt::kFlash;
      } else {
        return Bad(arg, value);
      }
    } else if (arg == "--until-quiet") {
      // A zero has already been stored when it is refused; that does no harm, as Run drops its
      // options on failure.
      if (!ReadMillis(arg, value, options.until_quiet) || options.until_quiet.count() == 0) {
        return Bad(arg, value);
      }
    } else if (arg == "--reset") {
      return Reset(arg, value, options);
    } else if (arg == "--cycles") {
      // The cap keeps the number well inside int, so the cast and the cycle counter in main cannot
      // overflow.
      const auto number = ParseNumber(value, 1000000);
      if (!number || *number == 0) return Bad(arg, value);
      options.cycles = static_cast<int>(*number);
    } else if (arg == "--flood-bytes") {
      const auto number = ParseNumber(value, 1ull << 32);
      // At least 2 bytes, the CR LF of a single empty line: MakeFlood with line ends could not
      // give 1 byte.
      if (!number || *number < 2) return Bad(arg, value);
      options.flood_bytes = static_cast<std::size_t>(*number);
    } else if (arg == "--flood-log") {
      if (value.empty()) return Bad(arg, value);
      options.flood_log = value;
    } else if (arg == "--wire-log") {
      if (value.empty()) return Bad(arg, value);
      options.wire_log = value;
    } else if (arg == "--flood-seed") {
      // Bounded by the type's own maximum, so the cast below loses nothing; a larger seed is
      // refused and not wrapped.
      const auto number = ParseNumber(value, std::numeric_limits<std::uint32_t>::max());
      if (!number) return Bad(arg, value);
      options.flood_seed = static_cast<std::uint32_t>(*number);
    } else if (arg == "--stall-ms") {
      return ReadMillis(arg, value, options.stall);
    } else if (arg == "--interrupt-after") {
      // Zero is allowed here, unlike for --cycles. The upper bound of 4,294,967,296 is the same as
      // for --flood-bytes.
      const auto number = ParseNumber(value, 1ull << 32);
      if (!number) return Bad(arg, value);
      options.interrupt_after = static_cast<std::size_t>(*number);
    } else if (arg == "--answer-timeout") {
      if (!ReadMillis(arg, value, options.answer_timeout) || options.answer_timeout.count() == 0) {
        return Bad(arg, value);
      }
    } else if (arg == "--flood-rate") {
      // Zero has a meaning of its own, so it passes: FloodBytesDue then has the whole flood due at
      // once.
      const auto number = ParseNumber(value, 1ull << 32);
      if (!number) return Bad(arg, value);
      options.flood_rate = static_cast<std::size_t>(*number);
    } else if (arg == "--flood-line") {
      // Zero passes and makes MakeFlood choose random lengths. The cap is 1,048,576 characters a
      // line.
      const auto number = ParseNumber(value, 1ull << 20);
      if (!number) return Bad(arg, value);
      options.flood_line = static_cast<std::size_t>(*number);
    } else if (arg == "--flood-slice") {
      // The range is tested only after a good read, as || stops at the first failure; otherwise it
      // would judge the old value.
      if (!ReadMillis(arg, value, options.flood_slice) || options.flood_slice.count() == 0 ||
          options.flood_slice.count() > 1000) {
        return Bad(arg, value);
      }
    } else if (arg == "--flood-ms") {
      return ReadMillis(arg, value, options.flood_time);
    } else if (arg == "--erase-prompts") {
      // At least one, since the count is of prompts and not of repeats after the first.
      const auto number = ParseNumber(value, 1000000);
      if (!number || *number == 0) return Bad(arg, value);
      options.erase_prompts = static_cast<int>(*number);
    } else if (arg == "--think-ms") {
      return ReadMillis(arg, value, options.think);
    } else if (arg == "--think-jitter-ms") {
      return ReadMillis(arg, value, options.think_jitter);
    } else if (arg == "--split-ms") {
      return ReadMillis(arg, value, options.split_pause);
    } else if (arg == "--settle-ms") {
      return ReadMillis(arg, value, options.settle);
    }
    // Branches that only assign end up here, their value already checked.
    return true;
  }

  // Sets the mode, and for "after:MS" the delay too: "after:250" gives kAfter and 250 ms, and
  // "after:0" is accepted.
  bool Reset(std::string_view arg, std::string_view value, Options& options) {
    constexpr std::string_view kAfter = "after:";
    if (value == "on-stdin") {
      options.reset = ResetMode::kOnStdin;
    } else if (value == "now") {
      options.reset = ResetMode::kNow;
    } else if (value.starts_with(kAfter)) {
      options.reset = ResetMode::kAfter;
      // ReadMillis would complain about the number alone. The second Bad replaces that message, so
      // "after:5x" is quoted in full as the user typed it, and it returns false as well.
      return ReadMillis(arg, value.substr(kAfter.size()), options.reset_after) || Bad(arg, value);
    } else {
      return Bad(arg, value);
    }
    return true;
  }

  std::span<const std::string_view> args_;
  // The next argument not yet taken; Run and Next both advance it.
  std::size_t index_ = 0;
  // Written by Bad and read by Run once Apply has returned false.
  std::string error_;
};

}  // namespace

ParseResult ParseOptions(std::span<const std::string_view> args) {
  return Parser(args).Run();
}

// Views static storage, so the text stays valid for the whole program.
std::string_view UsageText() {
  return kUsage;
}

std::string_view ScenarioName(Scenario scenario) {
  for (const auto& [name, value] : kScenarios) {
    if (value == scenario) return name;
  }
  // For a scenario that has no entry in the table, so the log line still prints something.
  return "?";
}

std::string OutFileForCycle(const Options& options, int cycle) {
  // Goes by the number of cycles in the run, not by the current one: with --cycles 3 the first
  // boot already writes received.srec.1, while a single cycle leaves the name as given.
  if (options.cycles == 1) return options.out;
  return options.out + "." + std::to_string(cycle);
}

}  // namespace loadersim
