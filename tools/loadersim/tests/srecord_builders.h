#pragma once

// Test-side helpers: S-record text lines and their wire form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loadersimtest {

// A well-formed S-record line (uppercase hex, no line end) with count and
// checksum filled in for the type's address size.
std::string MakeSrecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data);

// What the tools send for one image line, from the test side's oracle, as
// bytes.
std::vector<std::uint8_t> WireForm(std::string_view line);

// Concatenated wire form of several lines.
std::vector<std::uint8_t> WireForm(const std::vector<std::string>& lines);

}  // namespace loadersimtest
