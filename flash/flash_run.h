#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "flash/command_line.h"
#include "flash/event_log.h"
#include "flash/port_session.h"

namespace flash {

// What a port's summary line says after "korvel-flash: PORT: ".
std::string SummaryText(const PortOutcome& outcome, int status,
                        std::uint64_t lines_not_written = 0);

// Flashes the image on every port of `options` at once, each on its own
// thread, and ends with a summary line per port. Needs a QCoreApplication.
// Returns the exit status: the highest of the ports', or 128 plus the
// signal's number when SIGINT or SIGTERM ended the run.
int RunFlash(const Options& options, const OutputForm& form, std::FILE* out, std::FILE* err);

}  // namespace flash
