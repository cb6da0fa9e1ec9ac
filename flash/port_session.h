#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "commport/comm_port_driver.h"
#include "control/device_control.h"
#include "control/dialogue_observer.h"
#include "control/link_state.h"
#include "control/port_ops.h"
#include "control/variant_profile.h"
#include "control/window_ops.h"
#include "flash/command_line.h"
#include "flash/event_log.h"

namespace flash {

struct PortSetup {
  std::string device;
  const control::VariantProfile* profile = nullptr;
  // Where the core reads the image (the snapshot) and what one transfer sends.
  std::string image_path;
  std::uint64_t image_wire_bytes = 0;
  std::chrono::milliseconds timeout = kDefaultTimeout;
  bool wait_complete = false;
};

struct PortOutcome {
  int status = kExitFlashed;
  // The box, the time-out or the open failure that decided the status.
  std::string reason;
  std::uint64_t bytes_sent = 0;
  std::chrono::steady_clock::duration took{};
  bool interrupted = false;
};

// One port's run of the loader dialogue, on the core both tools use, with no
// one at a window: status texts and device lines become events, boxes are
// reported and return at once, and the outcome is decided by what the core
// tells its observer. Everything here lives on the thread that made it, which
// runs its own loop in Run; the transfer runs inside the receive event as in
// the tools, so ports do not wait for one another.
class PortSession : public QObject, public control::WindowOps, public control::DialogueObserver {
  Q_OBJECT

 public:
  PortSession(const PortSetup& setup, EventLog& log);
  ~PortSession() override;

  // Opens the port, arms the dialogue at once and runs until the outcome is
  // known; the port is closed again before it returns.
  PortOutcome Run();

  // From any thread: a transfer under way stops at its next run of bytes (a
  // line's, at most 64), and the run ends as soon as its loop turns, for
  // `reason`.
  void Interrupt(const std::string& reason);

  void AppendConsoleLine(std::string_view line) override;
  int ConsoleLineCount() override { return 0; }
  void ClearConsole() override {}
  void RepaintConsole() override {}
  void FocusConsole() override {}
  void SetStatusText(std::string_view text) override;
  void StepProgress() override {}
  void EnableStartButton(bool /*enabled*/) override {}
  void EnableOpenFileButton(bool /*enabled*/) override {}
  void Beep() override {}
  void ShowInfoBox(std::string_view text) override;

  void ImageRequested() override;
  void TransferComplete() override;
  void TransferFailed(const control::TransferFailure& failure) override;
  void ImageRefused(const control::ImageRefusal& refusal) override;
  void EraseRefused() override;
  void ProgrammingComplete() override;
  void PortLost() override;

 private:
  // The driver as the core sees it: counts what goes out for the progress
  // and the events, and takes nothing once the outcome is known, so that no
  // later prompt on the same line can start the image again.
  class CountingPort : public control::PortOps {
   public:
    explicit CountingPort(PortSession& session) : session_(session) {}
    int SendBytes(const char* data, int count) override;
    int SendEachByte(const char* data, int count) override;
    void PurgeQueues() override { session_.CommPortDriver.PurgeQueues(); }
    bool PortIsOpen() const override { return session_.CommPortDriver.PortIsOpen(); }
    bool WaitForOutputSent() override { return session_.CommPortDriver.WaitForOutputSent(); }
    void HoldReceiving(bool held) override { session_.CommPortDriver.HoldReceiving(held); }

   private:
    PortSession& session_;
  };

  void CommPortDriverReceiveData(const QByteArray& chunk);
  void CommPortDriverPortLost();
  void CommPortDriverPortOpened();
  void CommPortDriverOpenFailed(const commport::OpenFailure& failure);
  void DeadlinePassed();

  void Post(EventKind kind, std::string_view text);
  // The transfer ended early: the run fails, for the box just shown.
  void Refused();
  // A step of the dialogue: the device is alive, the deadline starts again.
  void Step();
  void Sent(int count);
  void EndProgress();
  void Finish(int status, std::string reason);

  const PortSetup setup_;
  EventLog& log_;
  control::LinkState link_;
  TCommPortDriver CommPortDriver;
  CountingPort port_{*this};
  control::DeviceControl control_;
  QEventLoop loop_;
  QTimer deadline_;

  std::atomic<bool> stop_{false};
  bool finished_ = false;
  bool opened_ = false;
  PortOutcome outcome_;
  std::uint64_t bytes_sent_ = 0;
  // The last status text, for the time-out's message; empty before the boot.
  std::string last_status_;
  // The box just shown, which the summary gives as the reason of the outcome
  // that the observer's call after it decides.
  std::string last_box_;
  bool image_sent_ = false;
  // The transfer under way, for the progress: its bytes and the last percent told.
  bool sending_ = false;
  std::uint64_t transfer_sent_ = 0;
  int percent_told_ = -1;
  // Why the port did not open, as the operator is told it; empty before a
  // failure.
  std::string last_open_failure_;
};

}  // namespace flash
