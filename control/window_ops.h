#pragma once

#include <string_view>

namespace control {

// What the device logic needs of the main window.
class WindowOps {
 public:
  virtual ~WindowOps() = default;

  // Console lines are 8-bit text exactly as the device sent it.
  virtual void AppendConsoleLine(std::string_view line) = 0;
  // Displayed rows: a wrapped line counts once per row. Lays the console out
  // to count them.
  virtual int ConsoleLineCount() = 0;
  virtual void ClearConsole() = 0;
  virtual void RepaintConsole() = 0;
  virtual void FocusConsole() = 0;

  virtual void SetStatusText(std::string_view text) = 0;
  virtual void StepProgress() = 0;
  virtual void EnableStartButton(bool enabled) = 0;
  virtual void EnableOpenFileButton(bool enabled) = 0;
  virtual void Beep() = 0;

  // Modal "Information" box with a single "&Yes" button. It may run an event
  // loop, so the receive handler can be entered again before it returns.
  virtual void ShowInfoBox(std::string_view text) = 0;
};

}  // namespace control
