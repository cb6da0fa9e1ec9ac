#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/device_control.h"
#include "control/dialogue_observer.h"
#include "control/link_state.h"
#include "control/port_ops.h"
#include "control/window_ops.h"
#include "tests/support/control_print.h"

namespace testsupport {

// One ordered log shared by the fake port and window, so a test can check
// the order of sends, purges and window calls across both.
struct EventLog {
  std::vector<std::string> events;
  void Add(std::string event) { events.push_back(std::move(event)); }
};

class FakePort : public control::PortOps {
 public:
  explicit FakePort(EventLog& log) : log_(log) {}

  int SendBytes(const char* data, int count) override {
    ++send_calls;
    if (!open || (fail_send && fail_send(send_calls))) {
      log_.Add("send-failed");
      return 0;
    }
    wire.append(data, static_cast<std::size_t>(count));
    log_.Add("send:" + std::string(data, static_cast<std::size_t>(count)));
    return count;
  }
  void PurgeQueues() override {
    ++purges;
    log_.Add("purge");
    if (on_purge) on_purge();
  }
  bool PortIsOpen() const override { return open; }
  bool WaitForOutputSent() override {
    log_.Add(output_leaves ? "sent" : "not-sent");
    return open && output_leaves;
  }
  void HoldReceiving(bool held) override {
    receiving_held = held;
    log_.Add(held ? "hold" : "release");
    if (on_hold) on_hold(held);
  }

  bool open = true;
  // False: what the port took never leaves it (a pulled adapter, a stalled
  // line).
  bool output_leaves = true;
  bool receiving_held = false;
  std::string wire;
  int send_calls = 0;
  int purges = 0;
  // Given the 1-based number of a send call, says whether it fails.
  std::function<bool(int)> fail_send;
  std::function<void()> on_purge;
  std::function<void(bool held)> on_hold;

 private:
  EventLog& log_;
};

class FakeWindow : public control::WindowOps {
 public:
  explicit FakeWindow(EventLog& log) : log_(log) {}

  void AppendConsoleLine(std::string_view line) override {
    console.emplace_back(line);
    log_.Add("console:" + std::string(line));
  }
  int ConsoleLineCount() override { return static_cast<int>(console.size()); }
  void ClearConsole() override {
    console.clear();
    log_.Add("clear");
  }
  void RepaintConsole() override {
    ++repaints;
    log_.Add("repaint");
  }
  void FocusConsole() override { log_.Add("focus"); }
  void SetStatusText(std::string_view text) override {
    status = text;
    log_.Add("status:" + status);
  }
  void StepProgress() override {
    ++steps;
    log_.Add("step");
  }
  void EnableStartButton(bool enabled) override {
    start_enabled = enabled;
    log_.Add(enabled ? "start-enabled" : "start-disabled");
  }
  void EnableOpenFileButton(bool enabled) override {
    open_file_enabled = enabled;
    log_.Add(enabled ? "openfile-enabled" : "openfile-disabled");
  }
  void Beep() override { log_.Add("beep"); }
  void ShowInfoBox(std::string_view text) override {
    boxes.emplace_back(text);
    log_.Add("box:" + std::string(text));
    // A real box runs a modal loop in which newer chunks are delivered.
    if (while_box_open) while_box_open(text);
  }

  std::vector<std::string> console;
  std::string status;
  std::vector<std::string> boxes;
  int steps = 0;
  int repaints = 0;
  bool start_enabled = true;
  bool open_file_enabled = true;
  std::function<void(std::string_view)> while_box_open;

 private:
  EventLog& log_;
};

// Records each outcome as "what/boxes", the boxes being how many the window
// had been shown when it was told.
class FakeObserver : public control::DialogueObserver {
 public:
  explicit FakeObserver(const FakeWindow& window) : window_(window) {}

  void ImageRequested() override { Add("requested"); }
  void TransferComplete() override { Add("complete"); }
  void TransferFailed(const control::TransferFailure& failure) override;
  void ImageRefused(const control::ImageRefusal& refusal) override;
  void EraseRefused() override { Add("erase-refused"); }
  void ProgrammingComplete() override { Add("programming-complete"); }
  void PortLost() override { Add("port-lost"); }

  std::vector<std::string> outcomes;

 private:
  void Add(const std::string& what) {
    outcomes.push_back(what + "/" + std::to_string(window_.boxes.size()));
  }

  const FakeWindow& window_;
};

// The device logic of one program wired to recording fakes.
struct ControlRig {
  explicit ControlRig(const control::VariantProfile& profile)
      : control(profile, link, port, window, observer) {
    link.ImageFileName = std::string(profile.ImageFile);
  }

  void Receive(std::string_view chunk) {
    control.CommPortDriverReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
  }
  // Arms the dialogue and forgets what arming itself recorded.
  void Start() {
    control.StartDialogue();
    log.events.clear();
  }

  EventLog log;
  FakePort port{log};
  FakeWindow window{log};
  FakeObserver observer{window};
  control::LinkState link;
  control::DeviceControl control;
};

// Runs a test inside a fresh, empty current directory, since the image and
// capture files are named relative to it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  void Write(const std::string& name, std::string_view content) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace testsupport
