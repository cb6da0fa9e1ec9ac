// The floor for one-byte sends: plays the tool's side of the loader's
// dialogue as plainly as it can be done, and sends the image's wire bytes,
// worked out beforehand by the test side's wire form, one write(2) at a time
// with the tools' 500 ms output time-out. What the real tools do per byte
// beyond this is their cost.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/wire_oracle.h"

namespace {

// The image is read and turned into wire bytes before the port is opened, which keeps both out of
// the timed stretch. main then gathers the device's text into lines and answers the words it finds
// in them: single bytes at first, the whole image on "Now", and the end on "Program" with
// "complete". Reads and writes share one non-blocking descriptor, and poll bounds how long either
// may wait. However the dialogue ends, one result line is printed, and the exit status is 0 only
// for "ok".
constexpr int kOutputTimeoutMs = 500;
// Counted afresh at each wait for input, so it bounds one silence and not the whole run.
constexpr int kQuietLimitMs = 60000;

struct Args {
  std::string port;
  std::string image;
  char erase = 'X';
  bool line_paced = false;  // imageloader: first line skipped, ends at S7/S8/S9
};

double NowMs(clockid_t clock) {
  timespec at{};
  clock_gettime(clock, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

// One byte, as the tools send it: false when the line took nothing in time.
bool SendByte(int fd, std::uint8_t byte) {
  for (;;) {
    // Tried before any wait, so a byte the port can take at once costs one system call and no
    // poll.
    const ssize_t written = ::write(fd, &byte, 1);
    if (written == 1) return true;
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return false;
    pollfd output{fd, POLLOUT, 0};
    const int ready = ::poll(&output, 1, kOutputTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // poll also returns above 0 for an error or hang-up, so revents is looked at before the write
    // is tried again.
    if (ready <= 0 || (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
}

// An option with a value counts only when another argument follows it, so a trailing --port is
// refused like an unknown word.
bool Parse(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--line-paced") {
      args.line_paced = true;
    } else if (i + 1 < argc && arg == "--port") {
      args.port = argv[++i];
    } else if (i + 1 < argc && arg == "--image") {
      args.image = argv[++i];
    } else if (i + 1 < argc && arg == "--erase") {
      args.erase = argv[++i][0];
    } else {
      return false;
    }
  }
  return !args.port.empty() && !args.image.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: bench_bare_sender --port TTY --image FILE [--erase X|E] "
                 "[--line-paced]\n");
    return 2;
  }
  std::ifstream file(args.image, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "bench_bare_sender: cannot read %s\n", args.image.c_str());
    return 2;
  }
  const std::string wire =
      testsupport::ImageWireForm(text.str(), args.line_paced ? testsupport::ImageWalk::kLinePaced
                                                             : testsupport::ImageWalk::kEveryLine);

  const int fd = ::open(args.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "bench_bare_sender: open %s: %s\n", args.port.c_str(),
                 std::strerror(errno));
    return 2;
  }
  termios settings{};
  tcgetattr(fd, &settings);
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B57600);
  cfsetospeed(&settings, B57600);
  tcsetattr(fd, TCSANOW, &settings);
  // For a bench that starts many: the port is open, its device may boot.
  std::printf("bare_sender: open\n");
  std::fflush(stdout);

  std::string line;
  double send_ms = -1.0;
  double send_cpu_ms = -1.0;
  const char* result = "ok";
  for (bool done = false; !done;) {
    pollfd input{fd, POLLIN, 0};
    if (::poll(&input, 1, kQuietLimitMs) == 0) {
      result = "quiet";
      break;
    }
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      result = "hangup";
      break;
    }
    for (ssize_t i = 0; i < got && !done; ++i) {
      const char byte = chunk[i];
      if (byte == '\n' || byte == '\0') continue;
      if (byte != '\r') {
        line += byte;
        continue;
      }
      const auto has = [&line](const char* word) { return line.find(word) != std::string::npos; };
      if (has("vmfltot")) SendByte(fd, ' ');
      if (has("started")) SendByte(fd, static_cast<std::uint8_t>(args.erase));
      if (has("OKAY")) SendByte(fd, 'L');
      if (has("Now")) {
        const double wall = NowMs(CLOCK_MONOTONIC);
        const double cpu = NowMs(CLOCK_PROCESS_CPUTIME_ID);
        for (const char wire_byte : wire) {
          if (!SendByte(fd, static_cast<std::uint8_t>(wire_byte))) {
            result = "send-failed";
            done = true;
            break;
          }
        }
        send_ms = NowMs(CLOCK_MONOTONIC) - wall;
        send_cpu_ms = NowMs(CLOCK_PROCESS_CPUTIME_ID) - cpu;
      }
      if (has("Program") && has("complete")) done = true;
      line.clear();
    }
  }
  ::close(fd);
  std::printf("bare_sender: wire_bytes=%zu send_ms=%.3f send_cpu_ms=%.3f cpu_ms=%.3f result=%s\n",
              wire.size(), send_ms, send_cpu_ms, NowMs(CLOCK_PROCESS_CPUTIME_ID), result);
  return std::string_view(result) == "ok" ? 0 : 1;
}
