// The device end of a test's port under wine: a pseudo-terminal that
// pty_host (Linux) makes and plays on the test's requests, one connection per
// device, and that wine opens as the COM name pty_host gives it.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <QTest>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/pty_device.h"

namespace testsupport {

namespace {

// Opens a new connection, which pty_host treats as a new device. Winsock is started once per
// process, on the first call, and its result is kept for later ones.
SOCKET Connect() {
  static const bool kStarted = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const char* where = std::getenv("KORVEL_PTY_HOST");
  if (!kStarted || where == nullptr) {
    throw std::runtime_error("KORVEL_PTY_HOST is not set: run the test under pty_host");
  }
  const std::string address(where);
  const std::size_t colon = address.rfind(':');
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_port = ::htons(static_cast<u_short>(std::stoi(address.substr(colon + 1))));
  if (colon == std::string::npos ||
      ::inet_pton(AF_INET, address.substr(0, colon).c_str(), &host.sin_addr) != 1) {
    throw std::runtime_error("KORVEL_PTY_HOST is no address: " + address);
  }
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&host), sizeof host) != 0) {
    throw std::runtime_error("cannot reach pty_host at " + address);
  }
  return socket;
}

// Takes one byte at a time because no buffer outlives the call: anything read past the newline
// would be lost to the next answer.
std::string ReadLine(SOCKET socket) {
  std::string line;
  char c = 0;
  for (;;) {
    const int got = ::recv(socket, &c, 1, 0);
    if (got <= 0) throw std::runtime_error("pty_host went away");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

// Reverses Hex two digits at a time: "1F0A" gives the bytes 0x1F and 0x0A. A leftover odd digit is
// ignored.
std::string Unhex(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

void Check(const std::string& answer) {
  if (answer.rfind("error", 0) == 0) throw std::runtime_error("pty_host: " + answer);
}

// Skips the three letters of "COM": "COM12" gives 12, the bare number that point and unpoint
// requests take.
int ComNumber(const QString& name) {
  return name.mid(3).toInt();
}

}  // namespace

// pty_host speaks first, before any request. A greeting such as "COM5 /dev/pts/3" is split at its
// first space into port name and slave node; the error check precedes the split because an error
// line has spaces too.
PtyDevice::PtyDevice() : host_(static_cast<std::uintptr_t>(Connect())) {
  const std::string hello = ReadLine(static_cast<SOCKET>(host_));
  Check(hello);
  const std::size_t space = hello.find(' ');
  port_path_ = QString::fromStdString(hello.substr(0, space));
  slave_path_ = QString::fromStdString(hello.substr(space + 1));
}

// Closing the connection is what ends the device: pty_host then closes the pseudo-terminal and
// gives up its COM names.
PtyDevice::~PtyDevice() {
  ::closesocket(static_cast<SOCKET>(host_));
}

// One request, one answer: the reply is read before returning, even where callers ignore it, so
// the next call doesn't take it for its own. An "error" reply becomes an exception.
std::string PtyDevice::Ask(const std::string& request) const {
  const SOCKET socket = static_cast<SOCKET>(host_);
  const std::string line = request + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const int sent = ::send(socket, line.data() + done, static_cast<int>(line.size() - done), 0);
    if (sent <= 0) throw std::runtime_error("pty_host went away");
    done += static_cast<std::size_t>(sent);
  }
  std::string answer = ReadLine(socket);
  Check(answer);
  return answer;
}

LineSettings PtyDevice::Line() const {
  std::istringstream words(Ask("line"));
  LineSettings settings;
  // The order is that of pty_host's answer, flags as 0 or 1: "9600 9600 8 0 0 0 0" is 9600 baud
  // both ways, 8 data bits and all flags off.
  words >> settings.input_baud >> settings.output_baud >> settings.data_bits >> settings.parity >>
      settings.two_stop_bits >> settings.hardware_flow >> settings.software_flow;
  return settings;
}

void PtyDevice::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Only the part not yet taken is offered again: if 40 of 100 bytes fit, the next request
    // carries the last 60.
    done += Offer(bytes.substr(done));
    // The line is full: the program, on this same thread, must read first.
    if (done < bytes.size()) QTest::qWait(1);
  }
}

std::size_t PtyDevice::Offer(std::string_view bytes) {
  return std::stoul(Ask("offer " + Hex(bytes)));
}

void PtyDevice::Drain() {
  // The answer starts with "=", so it is not empty even when nothing was read; substr(1) drops
  // that. The view stays valid because the temporary string lives until the end of the statement.
  received_ += Unhex(std::string_view(Ask("read")).substr(1));
}

const std::string& PtyDevice::Received() {
  Drain();
  return received_;
}

bool PtyDevice::WaitForReceived(std::size_t size) {
  return QTest::qWaitFor([&] { return Received().size() >= size; }, kWaitMs);
}

int PtyDevice::PendingForProgram() const {
  return std::stoi(Ask("pending"));
}

void PtyDevice::Vanish() {
  Ask("vanish");
}

// owner_ is declared before path_, so its connection exists when this asks for a further COM name,
// one that points nowhere yet.
PortName::PortName() : path_(QString::fromStdString(owner_.Ask("name"))) {}

PortName::~PortName() = default;

// The request goes through owner_, since pty_host refuses to repoint a name that belongs to
// another connection. It copies the target of the device's own link, so the name leads straight to
// that pseudo-terminal.
void PortName::PointAt(const PtyDevice& device) {
  owner_.Ask("point " + std::to_string(ComNumber(path_)) + " " +
             std::to_string(ComNumber(device.PortPath())));
}

void PortName::Remove() {
  owner_.Ask("unpoint " + std::to_string(ComNumber(path_)));
}

}  // namespace testsupport
