// Throughput of the receive path and of the record encoder. The serial line
// carries 5,760 bytes/s; both must stay far above that.

#include <benchmark/benchmark.h>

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
  void HoldReceiving(bool) override {}
};

// Counts lines like a console, without keeping them.
class CountingWindow : public control::WindowOps {
 public:
  void AppendConsoleLine(std::string_view line) override {
    ++rows;
    bytes += line.size();
  }
  int ConsoleLineCount() const override { return rows; }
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
