#include "control/loader_dialogue.h"

#include <string_view>

namespace control {

namespace {

bool Has(const DeviceLine& line, std::string_view word) {
  return line.find(word) != DeviceLine::npos;
}

bool ReportsProgramComplete(const DeviceLine& line) {
  return Has(line, "Program") && Has(line, "complete");
}

}  // namespace

// The rules are tried in this order on every line, and every rule whose word
// the line contains runs; only the fourth "started" ends a line early.
void LoaderDialogue::HandleDeviceLine(const DeviceLine& line) {
  const auto has = [&line](std::string_view word) { return Has(line, word); };

  if (has("vmfltot")) {
    Send(' ');
    window_.SetStatusText("Send 0x20");
    port_.PurgeQueues();
  }
  if (has("started")) {
    Send(profile_.EraseCommand);
    window_.SetStatusText("Erase start !");
    if (++link_.EraseCount == 4) {
      window_.Beep();
      window_.ShowInfoBox("Can not erase!");
      observer_.EraseRefused();
      return;
    }
    port_.PurgeQueues();
  }
  if (has("OKAY")) {
    if (++link_.OkayCount == 1) {
      Send('L');
      window_.SetStatusText("Download start");
    }
    port_.PurgeQueues();
  }
  if (has("error")) {
    if (has("address")) {
      Send(profile_.EraseCommand);
      window_.SetStatusText("Erase start !");
    }
    port_.PurgeQueues();
  }
  if (has("Now")) {
    observer_.ImageRequested();
    transfer_.SendImage();
    port_.PurgeQueues();
  }
  if (has("Flash")) {
    if (has("rom")) {
      observer_.ImageRequested();
      transfer_.SendImage();
    }
    port_.PurgeQueues();
  }
  if (has("Program")) {
    if (has("complete")) {
      window_.SetStatusText("Programming complete");
      observer_.ProgrammingComplete();
    }
    port_.PurgeQueues();
  }
}

void LoaderDialogue::HandleLineWhileDisarmed(const DeviceLine& line) {
  if (ReportsProgramComplete(line)) observer_.ProgrammingComplete();
}

}  // namespace control
