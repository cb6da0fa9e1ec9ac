#include "tools/loadersim/flood_text.h"

#include <random>
#include <string_view>

namespace loadersim {
namespace {

constexpr std::string_view kAlphabet = "0123456789abcdef .:-";
constexpr std::size_t kMaxLine = 99;

}  // namespace

std::vector<std::uint8_t> MakeFlood(std::size_t size, bool with_line_ends, std::uint32_t seed,
                                    std::size_t line_length) {
  // mt19937's sequence is fixed by the standard; distributions are not, so
  // plain modulo keeps the output the same on every library.
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  auto character = [&] {
    return static_cast<std::uint8_t>(kAlphabet[random() % kAlphabet.size()]);
  };
  if (!with_line_ends) {
    while (out.size() < size) out.push_back(character());
    return out;
  }
  while (out.size() + 2 <= size) {
    const std::size_t room = size - out.size() - 2;
    std::size_t length = line_length > 0 ? line_length : random() % (kMaxLine + 1);
    if (length > room) length = room;
    // Never leave a single byte that could not hold a line end.
    if (room - length == 1) ++length;
    for (std::size_t i = 0; i < length; ++i) out.push_back(character());
    out.push_back('\r');
    out.push_back('\n');
  }
  return out;
}

std::vector<std::uint8_t> MakeNoise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> out(size);
  for (std::uint8_t& byte : out) byte = static_cast<std::uint8_t>(random() & 0xFFu);
  return out;
}

}  // namespace loadersim
