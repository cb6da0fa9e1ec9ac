// pty_host: plays the device end of pseudo-terminals for a Windows test
// program under wine, which cannot make one itself.
//   pty_host WINEPREFIX -- COMMAND [ARGUMENTS...]
// Runs COMMAND (the test program under wine) with KORVEL_PTY_HOST set to the
// address it listens on, 127.0.0.1:PORT, and ends with its status. Each
// connection is one device: a pseudo-terminal, raw, whose slave is made
// COMn of the wine prefix (a link in its dosdevices folder); the test drives
// it with one-line requests, each answered with one line:
//   offer HEX      write what the line takes at once  -> count
//   read           everything the program sent so far -> =HEX
//   pending        bytes the program has not read yet -> count
//   line           the line as the program set it up  -> in out bits parity stop2 rtscts xonxoff
//   vanish         both ends closed, the name left dangling -> ok
//   name           a further COM name of this device's, pointing nowhere -> COMm
//   point M N      COMm made to point at COMn's pseudo-terminal -> ok
//   unpoint M      COMm points nowhere -> ok
// A COM number is claimed with a file in WINEPREFIX/korvel-ports, so that
// hosts of test programs run side by side never hand out the same one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstPort = 2;  // COM1 is the namespace's
constexpr int kLastPort = 256;
constexpr std::size_t kMaxRequest = 1 << 24;

std::string prefix;

std::string LinkPath(int number) {
  return prefix + "/dosdevices/com" + std::to_string(number);
}
std::string ClaimPath(int number) {
  return prefix + "/korvel-ports/com" + std::to_string(number);
}

std::optional<int> Claim() {
  ::mkdir((prefix + "/korvel-ports").c_str(), 0755);
  for (int number = kFirstPort; number <= kLastPort; ++number) {
    const int fd = ::open(ClaimPath(number).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) continue;
    ::close(fd);
    ::unlink(LinkPath(number).c_str());
    return number;
  }
  return std::nullopt;
}

void Release(int number) {
  ::unlink(LinkPath(number).c_str());
  ::unlink(ClaimPath(number).c_str());
}

bool PointLink(int number, const std::string& target) {
  const std::string link = LinkPath(number);
  ::unlink(link.c_str());
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::optional<std::string> Unhex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

int Baud(speed_t speed) {
  switch (speed) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return -1;
  }
}

// One device and the names it was given.
struct Device {
  int socket = -1;
  int master = -1;
  int slave = -1;
  std::string slave_path;
  std::vector<int> names;
  std::string request;

  ~Device() {
    CloseLine();
    for (const int number : names) Release(number);
    if (socket >= 0) ::close(socket);
  }

  void CloseLine() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
  }

  bool Open() {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    slave_path = name;
    const std::optional<int> number = Claim();
    if (!number) return false;
    names.push_back(*number);
    return PointLink(*number, slave_path);
  }

  std::string Answer(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "offer") {
      std::string text;
      words >> text;
      const std::optional<std::string> bytes = Unhex(text);
      if (!bytes) return "error bad hex";
      std::size_t done = 0;
      while (master >= 0 && done < bytes->size()) {
        const ssize_t n = ::write(master, bytes->data() + done, bytes->size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      return std::to_string(done);
    }
    if (verb == "read") {
      std::string got;
      char buffer[4096];
      while (master >= 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      return "=" + Hex(got);
    }
    if (verb == "pending") {
      int queued = 0;
      if (slave >= 0) ::ioctl(slave, FIONREAD, &queued);
      return std::to_string(queued);
    }
    if (verb == "line") {
      termios settings{};
      if (slave < 0 || ::tcgetattr(slave, &settings) != 0) return "error no line";
      const tcflag_t size = settings.c_cflag & CSIZE;
      const int bits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
      std::ostringstream out;
      out << Baud(::cfgetispeed(&settings)) << ' ' << Baud(::cfgetospeed(&settings)) << ' ' << bits
          << ' ' << ((settings.c_cflag & PARENB) != 0) << ' ' << ((settings.c_cflag & CSTOPB) != 0)
          << ' ' << ((settings.c_cflag & CRTSCTS) != 0) << ' '
          << ((settings.c_iflag & (IXON | IXOFF | IXANY)) != 0);
      return out.str();
    }
    if (verb == "vanish") {
      CloseLine();
      return "ok";
    }
    if (verb == "name") {
      const std::optional<int> number = Claim();
      if (!number) return "error no free COM number";
      names.push_back(*number);
      return "COM" + std::to_string(*number);
    }
    if (verb == "point" || verb == "unpoint") {
      int number = 0;
      int target = 0;
      words >> number;
      bool ours = false;
      for (const int name : names) ours = ours || name == number;
      if (!ours) return "error COM" + std::to_string(number) + " is not this device's";
      if (verb == "unpoint") {
        ::unlink(LinkPath(number).c_str());
        return "ok";
      }
      words >> target;
      char pointed[512] = {};
      const ssize_t size = ::readlink(LinkPath(target).c_str(), pointed, sizeof pointed - 1);
      if (size <= 0) return "error COM" + std::to_string(target) + " points nowhere";
      return PointLink(number, std::string(pointed, static_cast<std::size_t>(size))) ? "ok"
                                                                                     : "error link";
    }
    return "error unknown request '" + verb + "'";
  }
};

bool SendAll(int socket, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what the device's connection holds and answers each whole request;
// false once the connection is over.
bool Serve(Device& device) {
  char buffer[65536];
  const ssize_t n = ::recv(device.socket, buffer, sizeof buffer, 0);
  if (n <= 0) return n < 0 && errno == EINTR;
  device.request.append(buffer, static_cast<std::size_t>(n));
  for (;;) {
    const std::size_t end = device.request.find('\n');
    if (end == std::string::npos) return device.request.size() <= kMaxRequest;
    const std::string line = device.request.substr(0, end);
    device.request.erase(0, end + 1);
    if (!SendAll(device.socket, device.Answer(line) + "\n")) return false;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: pty_host WINEPREFIX -- COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  prefix = argv[1];
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("pty_host: listen");
    return 125;
  }
  const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ::setenv("KORVEL_PTY_HOST", where.c_str(), 1);

  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("pty_host: fork");
    return 125;
  }
  if (child == 0) {
    ::execvp(argv[3], argv + 3);
    std::perror("pty_host: exec");
    _exit(127);
  }
  // A test interrupted still gives its names back.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_IGN);

  std::map<int, std::unique_ptr<Device>> devices;
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      devices.clear();
      ::close(listener);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    std::vector<pollfd> watched{{listener, POLLIN, 0}};
    for (const auto& [socket, device] : devices) watched.push_back({socket, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) continue;
      if (entry.fd == listener) {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        auto device = std::make_unique<Device>();
        device->socket = socket;
        const std::string hello =
            device->Open()
                ? "COM" + std::to_string(device->names.front()) + " " + device->slave_path
                : std::string("error cannot make a pseudo-terminal");
        if (SendAll(socket, hello + "\n")) devices[socket] = std::move(device);
        continue;
      }
      const auto found = devices.find(entry.fd);
      if (found != devices.end() && !Serve(*found->second)) devices.erase(found);
    }
  }
}
