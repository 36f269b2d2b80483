// ParsePNG followed by ParseZIP of a near-2 MiB cartridge (a large noisy
// cover and a deflated payload of many files), against the floor: the work
// the format cannot avoid on the same bytes. The floor hashes the file, the
// payload and the cover with SHA-256, computes CRC-32 over every chunk and
// every expanded entry, and inflates the image stream and every entry once.
// Target: parse / floor <= 1.5.
#include <cstdio>

#include "cartridge_floor.h"
#include "cartridge/png.h"
#include "cartridge/zip.h"

namespace {

using namespace zul::bench;
using zul::cartridge::File;

const Layout& get() {
  static const Layout* l = [] {
    auto* l = new Layout;
    uint32_t x = 7;
    l->cover = noisyCover(700, x);
    std::vector<File> files;
    files.push_back({"manifest.json", "{\"protocol\":\"zul/1\"}"});
    for (int i = 0; i < 300; i++) files.push_back({"pages/p" + std::to_string(i) + ".md", words(x, 6000)});
    const auto payload = zul::cartridge::BuildZIP(files, zul::cartridge::kMethodDeflate);
    if (!payload) die("cannot build payload");
    const auto file = zul::cartridge::BuildPNG(l->cover, *payload);
    if (!file) die(file.error().message());
    l->file = *file;
    l->payload = *payload;
    mapLayout(*l, 700, 700);
    return l;
  }();
  return *l;
}

double gRatio = 0;

void BM_ParseCartridge(benchmark::State& state) {
  const Layout& l = get();
  std::vector<uint8_t> scratch(l.image_bytes + zul::cartridge::kMaxFileBytes);
  gRatio = timeAgainstFloor(
      state, "parse", [&] { containerFloor(l, scratch, [](std::string_view) {}); },
      [&] {
        const auto png = zul::cartridge::ParsePNG(l.file);
        if (!png) die(png.error().message());
        const auto files = zul::cartridge::ParseZIP(png->zip);
        if (!files) die(files.error().message());
        benchmark::DoNotOptimize(files->size());
      });
  state.counters["file_bytes"] = static_cast<double>(l.file.size());
}
BENCHMARK(BM_ParseCartridge)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("cartridge parse / floor: %.2f (target <= 1.50)\n", gRatio);
  return 0;
}
