#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_device.h"

namespace flashtest {

class LoaderPlayer;

// How far a played loader goes after its port is open.
enum class LoaderEnd {
  kFlashed,          // the whole road, "Program flash complete" last
  kSilent,           // never boots: no reset came
  kSilentAtImage,    // boots and erases, then never asks for the image
  kVanishesInImage,  // goes away once part of the image is across
};

struct LoaderRoad {
  LoaderEnd end = LoaderEnd::kFlashed;
  // Before each line it prints: the boot after the port opened, and each
  // next prompt after the answer to the last. Long enough, too, for the
  // program to have purged its input after its answer.
  std::chrono::milliseconds pause{150};
  // "Erase started" as many times, each wanting the erase byte.
  int erase_prompts = 1;
  // A line of the device's own, printed with the banner.
  std::string banner_line = {};
  // The image the program should send, as it goes on the wire.
  std::string image_wire = {};
  // Boots only once this other loader's road is over and the program has
  // let go of its device.
  const LoaderPlayer* after = nullptr;
};

// A Korvel boot loader played on a pseudo-terminal from a thread of its own,
// so that a test can run korvel-flash on the calling thread: it waits for
// the program to open the port (the line set to 57600 baud), then goes its
// road, each answer checked as it comes.
class LoaderPlayer {
 public:
  explicit LoaderPlayer(const LoaderRoad& road);
  // Stops the road wherever it is.
  ~LoaderPlayer();
  LoaderPlayer(const LoaderPlayer&) = delete;
  LoaderPlayer& operator=(const LoaderPlayer&) = delete;

  // The name the program opens.
  std::string Port() const;
  const testsupport::PtyDevice& Device() const { return device_; }
  // From any thread: true once the road is over, however it ended.
  bool Over() const { return over_; }

  // Waits for the road's end; true when every answer came as it should.
  bool Finish();
  // What went wrong, once Finish has returned false.
  const std::string& Fault() const { return fault_; }

 private:
  void Play();
  void PlayRoad();
  bool WaitUntil(const auto& condition);
  bool Say(std::string_view line);
  bool Await(std::string_view answer);

  const LoaderRoad road_;
  testsupport::PtyDevice device_;
  std::size_t answered_ = 0;  // what of the received bytes is checked
  std::string fault_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> over_{false};
  std::thread thread_;
};

// True while something besides the test itself has the device open: the
// program under test, in this same process.
bool HeldByTheProgram(const testsupport::PtyDevice& device);

}  // namespace flashtest
