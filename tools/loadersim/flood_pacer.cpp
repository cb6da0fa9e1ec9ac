/*
 * Turns elapsed time into a byte count in long double, so the product cannot overflow an integer.
 */
#include "tools/loadersim/flood_pacer.h"

namespace loadersim {

std::size_t FloodBytesDue(std::size_t total, std::size_t bytes_per_second,
                          std::chrono::nanoseconds slice, std::chrono::nanoseconds elapsed) {
  if (bytes_per_second == 0) return total;
  if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds(0);
  const auto ahead = static_cast<long double>((elapsed + slice).count()) / 1e9L;
  const long double due = ahead * static_cast<long double>(bytes_per_second);
  if (due >= static_cast<long double>(total)) return total;
  // At 5760 bytes/s with a 10 ms slice, time zero gives 57.6, cut to 57.
  return static_cast<std::size_t>(due);
}

}  // namespace loadersim
