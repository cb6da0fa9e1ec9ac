#pragma once

#include <chrono>
#include <cstddef>

namespace loadersim {

// A device printing at a fixed speed: by `elapsed` after the flood began,
// rate × elapsed bytes are due, plus one slice ahead so the first slice goes
// at once. Counted from the start, so a line that held us back is caught up
// on, as a device that does not wait for its reader would. Never past
// `total`; everything at once when `bytes_per_second` is zero.
std::size_t FloodBytesDue(std::size_t total, std::size_t bytes_per_second,
                          std::chrono::nanoseconds slice, std::chrono::nanoseconds elapsed);

}  // namespace loadersim
