#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loadersim {

// Deterministic filler output, so a test can compare what reached the tool
// with what was sent. The alphabet (digits, "abcdef", space, ".:-") cannot
// spell any word the tools react to.
//
// With line ends: lines of 0..99 characters, each ended by CR LF, exactly
// `size` bytes in all (size >= 2). Without: `size` characters, no CR, LF or NUL.
std::vector<std::uint8_t> make_flood(std::size_t size, bool with_line_ends, std::uint32_t seed);

}  // namespace loadersim
