#pragma once

#include <ostream>
#include <string>

#include "tools/loadersim/options.h"
#include "tools/loadersim/serial_line.h"

namespace loadersim {

// Decides when the next boot starts: a line on stdin, at once, or after a
// delay. Meanwhile whatever the tool sends is read and dropped (no loader is
// listening before a reset), and a tool closing its port is tolerated.
class ResetWaiter {
 public:
  ResetWaiter(const Options& options, SerialLine& line, std::ostream& log);

  // False when stdin ended before another reset line.
  bool Wait();

 private:
  bool WaitForStdin();
  void WaitFor(Millis how_long);
  // Handles the line's side of a poll; false once it cannot be watched.
  bool ServiceLine(short revents);

  const Options& options_;
  SerialLine& line_;
  std::ostream& log_;
  std::string stdin_pending_;
  int resets_pending_ = 0;
  bool stdin_open_ = true;
  bool watch_line_ = true;
};

}  // namespace loadersim
