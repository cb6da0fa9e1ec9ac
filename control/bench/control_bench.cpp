// Throughput of the receive path, of the record encoder and of a whole
// image transfer, and the transfer's peak memory. The serial line carries
// 5,760 bytes/s; all must stay far above that.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "control/control.h"
#include "imageloader/imageloader_profile.h"
#include "portwatch/portwatch_profile.h"

namespace {

class NullPort : public control::PortOps {
 public:
  int SendBytes(const char*, int count) override { return count; }
  void PurgeQueues() override {}
  bool PortIsOpen() const override { return true; }
  bool WaitForOutputSent() override { return true; }
  void HoldReceiving(bool) override {}
};

// Counts lines like a console, without keeping them.
class CountingWindow : public control::WindowOps {
 public:
  void AppendConsoleLine(std::string_view line) override {
    ++rows;
    bytes += line.size();
  }
  int ConsoleLineCount() override { return rows; }
  void ClearConsole() override { rows = 0; }
  void RepaintConsole() override {}
  void FocusConsole() override {}
  void SetStatusText(std::string_view) override {}
  void StepProgress() override {}
  void EnableStartButton(bool) override {}
  void EnableOpenFileButton(bool) override {}
  void Beep() override {}
  void ShowInfoBox(std::string_view) override {}

  int rows = 0;
  std::size_t bytes = 0;
};

// Device chatter: 80-character lines that name no prompt, cut into 2048-byte
// chunks as the poll delivers them.
std::vector<std::string> ChatterChunks() {
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) {
    std::string line = "boot: block " + std::to_string(i) + " checked, status nominal; ";
    line.resize(78, '.');
    text += line + "\r\n";
  }
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < text.size(); at += 2048) chunks.push_back(text.substr(at, 2048));
  return chunks;
}

void ReceivePath(benchmark::State& state, const control::VariantProfile& profile, bool armed) {
  const std::vector<std::string> chunks = ChatterChunks();
  NullPort port;
  CountingWindow window;
  control::LinkState link;
  control::DeviceControl device(profile, link, port, window);
  if (armed) device.StartDialogue();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& chunk : chunks) {
      device.CommPortDriverReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      bytes += chunk.size();
    }
  }
  benchmark::DoNotOptimize(window.bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ReceiveArmedImageloader(benchmark::State& state) {
  ReceivePath(state, imageloader::kProfile, true);
}
void BM_ReceiveArmedPortwatch(benchmark::State& state) {
  ReceivePath(state, portwatch::kProfile, true);
}
void BM_ReceiveIdleConsole(benchmark::State& state) {
  ReceivePath(state, portwatch::kProfile, false);
}
BENCHMARK(BM_ReceiveArmedImageloader);
BENCHMARK(BM_ReceiveArmedPortwatch);
BENCHMARK(BM_ReceiveIdleConsole);

void BM_WireForm(benchmark::State& state) {
  // S3 records with 32 data bytes, as image tools write them.
  std::vector<std::string> lines;
  for (int i = 0; i < 4096; ++i) {
    lines.push_back("S325" + std::string(8, '0') + std::string(64, "0123456789ABCDEF"[i % 16]) +
                    "5A");
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      std::string wire = control::WireForm(line);
      benchmark::DoNotOptimize(wire.data());
      bytes += line.size() + 1;  // with its line end
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WireForm);

}  // namespace

namespace {

// A field of /proc/self/status in bytes (VmRSS, VmHWM), or nothing.
std::optional<double> StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) * 1024;
  }
  return std::nullopt;
}

// Starts the peak (VmHWM) over from the current resident size.
bool ResetPeakMemory() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

// An image of about `bytes` bytes as image tools write them: an S0 header,
// S3 records of 32 data bytes with CR LF line ends, an S7 end record. Written
// a line at a time, so that making it costs no memory.
void WriteImage(const std::filesystem::path& path, std::uint64_t bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << "S00F000068656C6C6F202020202000003C\r\n";
  std::uint64_t written = 36;
  // Every record holds the same data; its checksum changes with the address.
  constexpr unsigned kDataSum = 2 * (0x00 + 0x11 + 0x22 + 0x33 + 0x44 + 0x55 + 0x66 + 0x77 + 0x88 +
                                     0x99 + 0xAA + 0xBB + 0xCC + 0xDD + 0xEE + 0xFF);
  for (std::uint32_t address = 0; written < bytes; address += 32) {
    unsigned sum = 0x25 + kDataSum;
    for (int shift = 0; shift < 32; shift += 8) sum += (address >> shift) & 0xFFu;
    char line[96];
    std::snprintf(line, sizeof line, "S325%08X%s%02X\r\n", address,
                  "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", ~sum & 0xFFu);
    file << line;
    written += 80;
  }
  file << "S70500000000FA\r\n";
}

// A fresh folder made the current one for as long as it lives, where both
// programs find the image under portwatch's fixed name.
class ImageFolder {
 public:
  ImageFolder()
      : previous_(std::filesystem::current_path()),
        path_(std::filesystem::temp_directory_path() /
              ("control_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ImageFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The console copied into "ghc": a write per line, each after a look at
// whether the file is still the one named "ghc".
void BM_ReceiveLogged(benchmark::State& state) {
  const ImageFolder folder;
  const std::vector<std::string> chunks = ChatterChunks();
  NullPort port;
  CountingWindow window;
  control::LinkState link;
  control::DeviceControl device(portwatch::kProfile, link, port, window);
  device.OpenCaptureLog();
  if (!link.Logging) state.SkipWithError("the capture log did not open");
  std::int64_t lines_per_pass = 0;
  for (const std::string& chunk : chunks)
    lines_per_pass += std::count(chunk.begin(), chunk.end(), '\r');
  std::size_t bytes = 0;
  std::int64_t lines = 0;
  for (auto _ : state) {
    for (const std::string& chunk : chunks) {
      device.CommPortDriverReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
      bytes += chunk.size();
    }
    lines += lines_per_pass;
    // The file would otherwise grow by a megabyte an iteration.
    device.CloseCaptureLog();
    device.OpenCaptureLog();
  }
  if (!link.Logging) state.SkipWithError("a line was not written");
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReceiveLogged);

// The image goes out to a port that takes every byte, to a window that does
// nothing; one transfer per iteration, prompt to completion box.
void Transfer(benchmark::State& state, const control::VariantProfile& profile) {
  const ImageFolder folder;
  const std::string image(portwatch::kProfile.ImageFile);
  WriteImage(image, static_cast<std::uint64_t>(state.range(0)) << 20);
  const std::uint64_t on_disk = std::filesystem::file_size(image);
  NullPort port;
  CountingWindow window;
  control::LinkState link;
  control::DeviceControl device(profile, link, port, window);
  const std::string prompt = "Download Now\r";
  double peak_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    link.ImageFileName = image;
    device.StartDialogue();
    ResetPeakMemory();
    const double before = StatusBytes("VmRSS").value_or(0);
    state.ResumeTiming();
    device.CommPortDriverReceiveData(prompt.data(), static_cast<std::int32_t>(prompt.size()));
    state.PauseTiming();
    if (link.Active) state.SkipWithError("the transfer did not complete");
    peak_growth = std::max(peak_growth, StatusBytes("VmHWM").value_or(0) - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(on_disk * state.iterations()));
  constexpr double kMB = 1e6;
  state.counters["file_MB"] = static_cast<double>(on_disk) / kMB;
  state.counters["peak_growth_MB"] = peak_growth / kMB;
  state.counters["limit_MB"] = (1.5 * static_cast<double>(on_disk) + 20 * kMB) / kMB;
}

void BM_TransferImageloader(benchmark::State& state) {
  Transfer(state, imageloader::kProfile);
}
void BM_TransferPortwatch(benchmark::State& state) {
  Transfer(state, portwatch::kProfile);
}
// Sizes in MiB: a large real image, and the one the memory limit is held to.
BENCHMARK(BM_TransferImageloader)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TransferPortwatch)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
