// The live preview's floor: preparing a publication directory exactly as
// the preview does (the walk, the manifest, packing in memory and parsing
// the cartridge back, as pack checks it) and rendering one page, with nothing else: no watch, no server,
// no browser. scripts/preview-bench.js times a saved edit to the new render
// in the interface against this, in the same run.
//
//   ZUL_PREVIEW_DIR=DIRECTORY ZUL_PREVIEW_PAGE=FILE build/preview_bench
//
// Without them it builds its own publication of 150 Markdown pages (2 MB)
// in a temporary directory and renders page-075.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cartridge_floor.h"
#include "cli/preview_build.h"
#include "renderer/render.h"
#include "evaluation/cartridge.h"

namespace {

namespace fs = std::filesystem;
using zul::bench::die;

constexpr int kPages = 150;
constexpr size_t kPageBytes = 13300;  // 150 of them: 1,995,000 bytes

// A publication of kPages Markdown pages of prose under a new temporary
// directory; what `zul init` writes, without its cover.
std::string makePublication() {
  std::string tmpl = (fs::temp_directory_path() / "zul-preview-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) die("mkdtemp");
  uint32_t x = 11;
  for (int i = 0; i < kPages; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03d.md", i);
    std::string page = "# Page " + std::to_string(i) + "\n\n" + zul::bench::words(x, kPageBytes);
    page.resize(kPageBytes);
    std::ofstream(tmpl + name, std::ios::binary) << page << "\n";
  }
  std::ofstream(tmpl + "/index.md") << "# Bench\n\n[a page](page-075.md)\n";
  return tmpl;
}

void BM_PrepareAndRender(benchmark::State& state, const std::string& dir, const std::string& page) {
  for (auto _ : state) {
    auto built = zul::cli::buildPreview(dir);
    if (!built) die(built.error().message());
    auto document = zul::renderer::Render(*built, page);
    if (!document) die(document.error().message());
    benchmark::DoNotOptimize(document->html.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* given = std::getenv("ZUL_PREVIEW_DIR");
  const char* page = std::getenv("ZUL_PREVIEW_PAGE");
  const std::string dir = given != nullptr ? given : makePublication();
  benchmark::RegisterBenchmark("preview_prepare_and_render", BM_PrepareAndRender, dir,
                               std::string(page != nullptr ? page : "page-075.md"))
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (given == nullptr) fs::remove_all(dir);
  return 0;
}
