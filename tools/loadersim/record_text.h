#pragma once

#include <string>

#include "tools/loadersim/record_decoder.h"

namespace loadersim {

// The record as a line of an S-record file: "S", type, uppercase hex, LF.
std::string ToSrecordLine(const Record& record);

}  // namespace loadersim
