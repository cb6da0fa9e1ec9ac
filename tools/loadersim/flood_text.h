#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loadersim {

// Deterministic filler output, so a test can compare what reached the tool
// with what was sent. The alphabet (digits, "abcdef", space, ".:-") cannot
// spell any word the tools react to.
//
// With line ends: lines of 0..99 characters (or of exactly `line_length`,
// when not zero, the last one sized to fit), each ended by CR LF, exactly
// `size` bytes in all (size >= 2). Without: `size` characters, no CR, LF or
// NUL.
std::vector<std::uint8_t> MakeFlood(std::size_t size, bool with_line_ends, std::uint32_t seed,
                                    std::size_t line_length = 0);

// `size` random bytes of every value, CR, LF and NUL among them: a line
// picking up noise. It may spell anything, prompts included.
std::vector<std::uint8_t> MakeNoise(std::size_t size, std::uint32_t seed);

}  // namespace loadersim
