// Writes an S-record image of about the asked size to stdout: an S0 header,
// S2 records of 32 data bytes and the S8 end record, CR LF line ends as the
// bench's image files have them. The data bytes are pseudo-random, so CR and
// 'S' turn up among them as they do in real images.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDataPerRecord = 32;

std::string Record(char type, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t address_bytes = type == '0' ? 2 : 3;
  std::string line = "S";
  line += type;
  unsigned sum = 0;
  const auto put = [&](unsigned byte) {
    line += kHex[(byte >> 4) & 0x0F];
    line += kHex[byte & 0x0F];
    sum += byte & 0xFFu;
  };
  put(static_cast<unsigned>(address_bytes + data.size() + 1));
  for (std::size_t i = address_bytes; i-- > 0;) put(address >> (8 * i));
  for (const std::uint8_t byte : data) put(byte);
  put(~sum & 0xFFu);
  return line + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_make_image BYTES [SEED] > image.hex\n");
    return 2;
  }
  const std::size_t wanted = std::strtoull(argv[1], nullptr, 10);
  std::mt19937 random(argc == 3 ? static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10))
                                : 1u);
  const std::string header = Record('0', 0, {'b', 'e', 'n', 'c', 'h'});
  const std::string end = Record('8', 0, {});
  std::string image = header;
  std::vector<std::uint8_t> data(kDataPerRecord);
  for (std::uint32_t address = 0; image.size() + end.size() < wanted; address += kDataPerRecord) {
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
    image += Record('2', address & 0xFFFFFFu, data);
  }
  image += end;
  return std::fwrite(image.data(), 1, image.size(), stdout) == image.size() ? 0 : 1;
}
