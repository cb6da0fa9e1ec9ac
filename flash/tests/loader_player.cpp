/*
 * Plays the device's side of a flash on its own thread: it prints each prompt after a pause, then
 * waits for the exact bytes that answer it. Play runs PlayRoad once and marks the road over
 * whichever way it ended. The first fault ends the road and stays in a plain string, which the
 * test reads after Finish has joined the thread. The waits poll the device and the stop flag, so
 * the destructor can break them off.
 */
#include "flash/tests/loader_player.h"

#include <QFile>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace flashtest {

namespace {

// Far past any step of a working run, so that only a fault waits this long.
constexpr std::chrono::seconds kLongestWait{30};
constexpr std::chrono::milliseconds kLook{2};

}  // namespace

bool HeldByTheProgram(const testsupport::PtyDevice& device) {
  const std::filesystem::path node = QFile::encodeName(device.SlavePath()).toStdString();
  int holders = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    // A descriptor may be closed between the listing and this call; the error overload then gives
    // an empty path, which matches nothing, instead of throwing.
    if (std::filesystem::read_symlink(entry.path(), unreadable) == node) ++holders;
  }
  // The test's own end of the line is one of them.
  return holders > 1;
}

// The thread starts here and uses the other members at once, so thread_ has to stay the last one
// declared.
LoaderPlayer::LoaderPlayer(const LoaderRoad& road) : road_(road), thread_([this] { Play(); }) {}

LoaderPlayer::~LoaderPlayer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string LoaderPlayer::Port() const {
  return QFile::encodeName(device_.PortPath()).toStdString();
}

bool LoaderPlayer::Finish() {
  if (thread_.joinable()) thread_.join();
  return fault_.empty();
}

// False means either stopped or timed out. Each call gets the full wait anew.
bool LoaderPlayer::WaitUntil(const auto& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (!condition()) {
    if (stop_ || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLook);
  }
  return true;
}

bool LoaderPlayer::Say(std::string_view line) {
  const auto until = std::chrono::steady_clock::now() + road_.pause;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_) return false;
    std::this_thread::sleep_for(kLook);
  }
  device_.Write(line);
  return true;
}

bool LoaderPlayer::Await(std::string_view answer) {
  // Bytes beyond this answer are left for the next Await, which starts at answered_. An empty
  // answer is met at once.
  if (!WaitUntil([&] { return device_.Received().size() >= answered_ + answer.size(); })) {
    fault_ = "no answer \"" + std::string(answer.substr(0, 16)) + "\" after " +
             std::to_string(answered_) + " bytes";
    return false;
  }
  const std::string got = device_.Received().substr(answered_, answer.size());
  if (got != answer) {
    fault_ = "answered \"" + got.substr(0, 16) + "\", not \"" + std::string(answer.substr(0, 16)) +
             "\", after " + std::to_string(answered_) + " bytes";
    return false;
  }
  answered_ += answer.size();
  return true;
}

void LoaderPlayer::Play() {
  PlayRoad();
  over_ = true;
}

void LoaderPlayer::PlayRoad() {
  try {
    if (!WaitUntil([this] { return device_.Line().output_baud == 57600; })) {
      fault_ = "the port was not opened";
      return;
    }
    // The other player is read from this thread, so it has to outlive this one.
    if (road_.after != nullptr && !WaitUntil([this] {
          return road_.after->Over() && !HeldByTheProgram(road_.after->Device());
        })) {
      fault_ = "the loader it waits for did not end, or its device was not let go";
      return;
    }
    if (road_.end == LoaderEnd::kSilent) return;
    std::string banner = "Korvel boot loader 2.1\r\n";
    if (!road_.banner_line.empty()) banner += road_.banner_line + "\r\n";
    if (!Say(banner + "Boot vmfltot v1.4\r\n") || !Await(" ")) return;
    for (int i = 0; i < road_.erase_prompts; ++i) {
      if (!Say("Erase started\r\n") || !Await("X")) return;
    }
    if (!Say("Erase OKAY\r\n") || !Await("L")) return;
    if (road_.end == LoaderEnd::kSilentAtImage) return;
    if (!Say("Download Now\r\n")) return;
    if (road_.end == LoaderEnd::kVanishesInImage) {
      // With one erase prompt, three bytes are already checked, so the device goes away at 1027
      // received. The image bytes are not compared.
      if (!WaitUntil([this] { return device_.Received().size() >= answered_ + 1024; })) {
        fault_ = "the image did not start";
      }
      device_.Vanish();
      return;
    }
    if (!Await(road_.image_wire)) return;
    // The program purges its input once the image is out, and on a loaded
    // machine that may come after this line: the report is said again until
    // the program lets go of the port, as nothing is answered after it.
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    do {
      if (!Say("Program flash complete\r\n")) return;
    } while (HeldByTheProgram(device_) && std::chrono::steady_clock::now() < deadline);
  } catch (const std::runtime_error& error) {
    fault_ = error.what();
  }
}

}  // namespace flashtest
