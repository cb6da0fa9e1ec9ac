#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "commport/serial_device.h"
#include "control/port_ops.h"

// The serial component: opens and configures one port, polls it on a 50 ms
// grid on the thread that owns it and hands each chunk found waiting to
// ReceiveData; sends synchronously. While the line is quiet it sleeps on the
// port where the platform can watch it and polls again at the next instant of
// the same grid once bytes come, so chunks are cut as a plain 50 ms timer cuts
// them. A port that cannot be opened, or is lost, is tried again every second
// until ClosePort.
// What differs by platform (opening, reading, writing, the readable watch) is
// behind commport::SerialDevice.
class TCommPortDriver : public QObject, public control::PortOps {
  Q_OBJECT

 public:
  static constexpr int kPollingDelayMs = 50;
  static constexpr int kMaxChunkSize = 2048;
  // What the port holds unread before the device has to wait.
  static constexpr int kInputBufferSize = 2048;
  static constexpr int kOutputTimeoutMs = 500;
  static constexpr int kReopenDelayMs = 1000;
  static constexpr qint32 kDefaultSpeed = 57600;

  using Clock = std::chrono::steady_clock;

  explicit TCommPortDriver(QObject* parent = nullptr);
  // On `device` instead of the platform's own.
  explicit TCommPortDriver(std::unique_ptr<commport::SerialDevice> device,
                           QObject* parent = nullptr);
  ~TCommPortDriver() override;

  // Take effect at the next OpenPort.
  void SetComPort(const QString& device) { port_name_ = device; }
  void SetComPortSpeed(qint32 baud) { speed_ = baud; }

  // Exclusive: fails while another program (or another driver) has the port.
  // From here until ClosePort the port is kept open: when this attempt fails
  // or the device is later lost, it is tried again every second.
  bool OpenPort();
  void ClosePort();

  bool PortIsOpen() const override { return device_->IsOpen(); }
  int SendBytes(const char* data, int count) override;
  int SendEachByte(const char* data, int count) override;
  void PurgeQueues() override;
  void HoldReceiving(bool held) override;

  // Waits up to `timeout` until what the system has taken has left the port:
  // closing the port puts its settings back at once, which would garble bytes
  // still queued. False when the port is not open, fails, or time ran out.
  bool WaitForOutputSent(std::chrono::milliseconds timeout);
  // The same, for the core's transfer: a few kilobytes queued take under a
  // second at the line rate, so five are a stalled or vanished line.
  static constexpr std::chrono::milliseconds kOutputSentTimeout{5000};
  bool WaitForOutputSent() override { return WaitForOutputSent(kOutputSentTimeout); }

  // Where the poll's grid started: the moment the port last opened.
  Clock::time_point GridStart() const { return grid_start_; }

 signals:
  // One poll's worth of received bytes, never empty. The receiver may open a
  // modal box; later polls keep delivering from inside its loop.
  void ReceiveData(const QByteArray& chunk);
  // The device went away (read or write error, hang-up); the port is closed
  // and tried again every second.
  void PortLost();
  // A retry opened the port, set up as at the first open.
  void PortOpened();
  // Why an open failed. Raised once for each failure in a row, not at every
  // retry; the port is tried again every second all the same.
  void OpenFailed(const commport::OpenFailure& failure);

 private:
  // What the port is doing; exactly one of these runs at a time.
  enum class State {
    kClosed,     // nothing: before OpenPort, after ClosePort
    kReopening,  // the port is closed; the retry timer runs
    kPolling,    // the grid timer runs
    kWaiting,    // the line is quiet; the device's readable watch wakes us
    kHeld,       // the core is full: neither timer nor notifier runs
  };

  void Become(State next);
  bool TryOpen();
  void Reopen();
  void ArmPoll();
  void Poll();
  void OnReadable();
  void Queue(const QByteArray& chunk);
  void ScheduleDelivery();
  void DeliverPending();
  void DeviceGone();

  QString port_name_;
  qint32 speed_ = kDefaultSpeed;
  // A child: its readable watch is found among the driver's children.
  commport::SerialDevice* device_;
  // Whether the open port has a readable watch; without one a quiet line is
  // polled.
  bool watchable_ = false;
  State state_ = State::kClosed;
  // Children, named, so that a test can see which of them runs.
  QTimer poll_{this};
  QTimer reopen_{this};
  Clock::time_point grid_start_{};
  // Chunks polled but not yet handed on, oldest first.
  std::deque<QByteArray> pending_;
  bool delivery_queued_ = false;
  // While held the poll reads nothing; the bytes wait in the system's queue.
  bool receiving_held_ = false;
  // The last failure told through OpenFailed, so that a retry does not
  // repeat it; none once the port opens.
  std::optional<commport::OpenFailure> last_failure_;
};
