#include "flash/flash_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

#include "flash/image_snapshot.h"
#include "imageloader/imageloader_profile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

namespace flash {

namespace {

// The ports' sessions while they run, so that a signal can reach them.
class Sessions {
 public:
  explicit Sessions(std::size_t count) : running_(count, nullptr) {}

  // A signal can come before this port's thread gets here. The stored reason then stops the late
  // session at once, and the shared lock leaves no gap between InterruptAll and the registration.
  void Enter(std::size_t index, PortSession& session) {
    const std::lock_guard lock(mutex_);
    running_[index] = &session;
    if (!interrupted_by_.empty()) session.Interrupt(interrupted_by_);
  }
  // The session is a local of its thread, so this must run before it is destroyed. The lock makes
  // it wait for an InterruptAll that is still using the pointer.
  void Leave(std::size_t index) {
    const std::lock_guard lock(mutex_);
    running_[index] = nullptr;
  }
  void InterruptAll(const std::string& reason) {
    const std::lock_guard lock(mutex_);
    interrupted_by_ = reason;
    for (PortSession* session : running_) {
      if (session != nullptr) session->Interrupt(reason);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<PortSession*> running_;
  std::string interrupted_by_;  // empty while no signal came
};

#ifndef _WIN32
// SIGINT and SIGTERM reach the main thread's loop through a pipe; a second
// one ends the program at once, as if nothing had caught the first. On
// Windows Ctrl+C and Ctrl+Break keep the console's default, which ends the
// process at once, as that second signal does here.
int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t caught_signal = 0;

// Does only what a signal handler may: it sets a flag and calls write. The byte just wakes the
// loop; the number travels in caught_signal.
extern "C" void OnSignal(int number) {
  caught_signal = number;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

bool CatchSignals() {
  // Once per process: a second run reuses the pipe.
  if (signal_pipe[0] < 0 && ::pipe(signal_pipe) != 0) return false;
  for (const int fd : signal_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return true;
}
#endif

// The interrupted flag goes first: such an outcome carries kExitRefused and would otherwise read
// "failed".
const char* StatusWord(const PortOutcome& outcome) {
  if (outcome.interrupted) return "interrupted";
  switch (outcome.status) {
    case kExitFlashed:
      return "flashed";
    case kExitTimedOut:
      return "timed out";
    case kExitNoPort:
      return "not opened";
    default:
      return "failed";
  }
}

// In the order of the command line, after every line of the run: they wait
// for the output rather than being dropped, and tell what of theirs was not
// written.
void PostSummaries(EventLog& log, const Options& options, const std::vector<PortOutcome>& outcomes,
                   int interrupted_status) {
  log.Flush();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const int status = outcomes[i].interrupted ? interrupted_status : outcomes[i].status;
    const std::uint64_t not_written = log.LinesNotWritten(options.ports[i]);
    const std::string text = SummaryText(outcomes[i], status, not_written);
    Event event;
    event.port = options.ports[i];
    event.kind = EventKind::kSummary;
    event.text = text;
    event.bytes_sent = outcomes[i].bytes_sent;
    event.status = status;
    if (not_written > 0) event.lines_not_written = not_written;
    log.Post(event, WhenFull::kWait);
  }
  log.NoteLosses();
}

}  // namespace

std::string SummaryText(const PortOutcome& outcome, int status, std::uint64_t lines_not_written) {
  const double seconds = std::chrono::duration<double>(outcome.took).count();
  char took[32];
  std::snprintf(took, sizeof took, "%.1f s", seconds);
  std::string text = "status " + std::to_string(status) + ", " + StatusWord(outcome) + ": " +
                     outcome.reason + "; " + std::to_string(outcome.bytes_sent) +
                     " bytes sent in " + took;
  if (lines_not_written > 0) {
    text += "; " + std::to_string(lines_not_written) + " output lines were not written";
  }
  return text;
}

int RunFlash(const Options& options, const OutputForm& form, std::FILE* out, std::FILE* err) {
  EventLog log(form, out, err);
  std::vector<PortOutcome> outcomes(options.ports.size());

  // The image is read once and checked by the core before any port opens: a
  // file the loader would refuse is refused here, with no device touched.
  control::VariantProfile profile = imageloader::kProfile;
  profile.EraseCommand = options.erase_command;
  ImageSnapshot snapshot;
  std::optional<std::string> refusal = snapshot.Take(options.image);
  ImageCheck check;
  if (!refusal) {
    check = InspectImage(profile, snapshot.Path());
    refusal = check.refusal;
  }
  if (refusal) {
    log.Note(options.image + ": " + *refusal);
    for (PortOutcome& outcome : outcomes) {
      outcome.status = kExitRefused;
      outcome.reason = "the image was refused: " + *refusal;
    }
    PostSummaries(log, options, outcomes, 0);
    return kExitRefused;
  }

  Sessions sessions(options.ports.size());
  std::vector<std::unique_ptr<QThread>> threads;
  QEventLoop wait;
  std::size_t running = options.ports.size();
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    const PortSetup setup{.device = options.ports[i],
                          .profile = &profile,
                          .image_path = snapshot.Path(),
                          .image_wire_bytes = check.wire_bytes,
                          .timeout = options.timeout,
                          .wait_complete = options.wait_complete};
    threads.emplace_back(QThread::create([setup, i, &log, &sessions, &outcomes] {
      PortSession session(setup, log);
      sessions.Enter(i, session);
      outcomes[i] = session.Run();
      sessions.Leave(i);
    }));
    QObject::connect(threads.back().get(), &QThread::finished, &wait, [&running, &wait] {
      if (--running == 0) wait.quit();
    });
  }

  int interrupted_status = 0;
#ifndef _WIN32
  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (CatchSignals()) {
    signal_notifier = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, &wait, [&] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = ::read(signal_pipe[0], &byte, 1);
      const int number = static_cast<int>(caught_signal);
      const char* name = number == SIGINT ? "SIGINT" : "SIGTERM";
      interrupted_status = 128 + number;
      // Dropped rather than waited for: the ports are to stop now.
      log.Note(std::string(name) + ": ending every port; another ends the program at once",
               WhenFull::kDrop);
      sessions.InterruptAll(std::string("by ") + name);
    });
  }
#endif
  for (const auto& thread : threads) thread->start();
  wait.exec();
  for (const auto& thread : threads) thread->wait();

  PostSummaries(log, options, outcomes, interrupted_status);
  if (interrupted_status != 0) return interrupted_status;
  int status = kExitFlashed;
  for (const PortOutcome& outcome : outcomes) status = std::max(status, outcome.status);
  return status;
}

}  // namespace flash
