// Import into a library that already holds 1,000 objects, against the same
// import into one holding 10,000. Every import re-reads the state files
// under the lock and writes the catalogue whole, so its cost grows with the
// catalogue; the target keeps the growth modest: import at 10,000 objects /
// import at 1,000 objects < 3.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cartridge/png_codec.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "platform/time.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "evaluation/cartridge.h"

namespace {

using namespace zul;

// Prints to stderr and ends the process with status 1.
void die(const std::string& what) {
  std::fprintf(stderr, "import_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string tempDir() {
  // mkdtemp replaces the XXXXXX in place, so tmpl names the created directory on return.
  std::string tmpl = (std::filesystem::temp_directory_path() / "zul-import-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) die("mkdtemp failed");
  return tmpl;
}

// A catalogue of n records as an import would make them, written straight
// into the library's files.
void fillCatalogue(const std::string& root, size_t n) {
  storage::libraryState state = storage::libraryState::Fresh();
  const platform::Time now = platform::Now();
  for (size_t i = 0; i < n; i++) {
    storage::Object o;
    // The hash differs for each i, so all n records stay distinct in state.objects.
    o.hash = platform::Sha256Hex(fmt::format("object {}", i));
    // Names repeat every 997 records, so the 10,000-object catalogue holds about ten records for
    // each name.
    o.name = fmt::format("publication-{}", i % 997);
    o.title = fmt::format("Publication number {}", i);
    // Every third record has no key and the rest cycle through 50 keys. verified follows from this
    // below.
    o.public_key = i % 3 == 0 ? "" : fmt::format("ed25519:{:052}", i % 50);
    o.version = static_cast<int64_t>(i % 7 + 1);
    o.manifest_sha256 = platform::Sha256Hex(o.hash);
    // Versions run from 1 to 7; only versions above 1 get a previous_release.
    if (o.version > 1) o.previous_release = "sha256:" + platform::Sha256Hex(o.title);
    o.entrypoint = "index.md";
    o.profile = "text";
    o.type = "article";
    o.verified = !o.public_key.empty();
    o.size = 4000 + static_cast<int64_t>(i % 1000);
    o.source = "local";
    o.imported_at = now;
    state.objects[o.hash] = std::move(o);
  }
  // Called after Open has laid out the directory. Because each import re-reads the state files,
  // the open library still picks up this catalogue.
  if (auto st = storage::writeAtomicJSON(root + "/indexes/library.json", state); !st)
    die(st.error().message());
}

struct fixture {
  std::string small_dir, large_dir;
  std::shared_ptr<storage::Library> small, large;
  std::vector<std::string> cartridges;

  // Removes both temporary libraries. This runs only through the delete in main.
  ~fixture() {
    std::error_code ec;
    std::filesystem::remove_all(small_dir, ec);
    std::filesystem::remove_all(large_dir, ec);
  }
};

// Returns four cartridges: deflated and stored, each packed once signed and once unsigned (the
// empty optional).
std::vector<std::string> packCartridges() {
  cartridge::RGBAImage img;
  img.width = img.height = 4;
  // 64 bytes is the 4x4 image at 4 bytes per pixel.
  img.pixels.assign(64, 0x80);
  const std::string cover = *cartridge::encodePNG(img);
  const auto key = identity::GenerateKey();
  if (!key) die("key generation failed");
  std::vector<std::string> out;
  const std::string manifest =
      R"({"format":1,"protocol":"zul/1","name":"bench","title":"Bench","profile":"text","type":"article",)"
      R"("version":1,"entrypoint":"index.md"})";
  for (int method : {evaluation::kDeflate, evaluation::kStore}) {
    for (const auto& pk : {std::optional<std::string>(key->private_key), std::optional<std::string>()}) {
      auto packed = evaluation::Pack(cover, manifest, {{"index.md", "# A page\n\nSome text.\n"}}, pk, method);
      if (!packed) die(packed.error().message());
      out.push_back(*packed);
    }
  }
  return out;
}

fixture& get() {
  static fixture* f = [] {
    auto* f = new fixture;
    f->small_dir = tempDir();
    f->large_dir = tempDir();
    // Each tuple holds the directory, the catalogue size and the slot for the opened library, so
    // the 1,000 and 10,000 setups share one path.
    for (auto [dir, n, lib] : {std::tuple{&f->small_dir, size_t{1000}, &f->small},
                               std::tuple{&f->large_dir, size_t{10000}, &f->large}}) {
      auto opened = storage::Open(*dir);
      if (!opened) die(opened.error().message());
      fillCatalogue(*dir, n);
      *lib = *opened;
    }
    f->cartridges = packCartridges();
    return f;
  }();
  return *f;
}

double g_ratio = 0;
double g_cpu_ratio = 0;

// This thread's processor time: the import without the waits for the disk.
double threadCpuMs() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Converts to milliseconds: 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void importOne(storage::Library& lib, const std::string& bytes) {
  auto r = lib.Import(platform::Context(), bytes, {});
  if (!r) die(r.error().message());
}

// Imports into both libraries interleaved, so that both see the same load.
void BM_ImportRatio(benchmark::State& state) {
  fixture& f = get();
  using Clock = std::chrono::steady_clock;
  Clock::duration small{}, large{};
  double small_cpu = 0, large_cpu = 0;
  size_t i = 0;
  for (auto _ : state) {
    // i walks through the four cartridges in turn, and both libraries get the same bytes in an
    // iteration.
    const std::string& bytes = f.cartridges[i++ % f.cartridges.size()];
    // The CPU samples bracket the wall-clock samples, so each CPU figure covers exactly one
    // import.
    const double c0 = threadCpuMs();
    const auto t0 = Clock::now();
    importOne(*f.small, bytes);
    const auto t1 = Clock::now();
    const double c1 = threadCpuMs();
    importOne(*f.large, bytes);
    const auto t2 = Clock::now();
    const double c2 = threadCpuMs();
    small += t1 - t0;
    large += t2 - t1;
    small_cpu += c1 - c0;
    large_cpu += c2 - c1;
  }
  const double n = static_cast<double>(state.iterations());
  const double small_ms = std::chrono::duration<double, std::milli>(small).count() / n;
  const double large_ms = std::chrono::duration<double, std::milli>(large).count() / n;
  // A ratio of the means, and n cancels, so this equals the ratio of the total times.
  g_ratio = large_ms / small_ms;
  g_cpu_ratio = large_cpu / small_cpu;
  state.counters["import_1k_ms"] = small_ms;
  state.counters["import_10k_ms"] = large_ms;
  state.counters["cpu_1k_ms"] = small_cpu / n;
  state.counters["cpu_10k_ms"] = large_cpu / n;
  state.counters["cpu_ratio"] = g_cpu_ratio;
  state.counters["ratio"] = g_ratio;
  state.counters["target"] = 3.0;
}

// No manual time here: each iteration's time is the wall clock of both imports together. The
// iteration count is chosen to fill at least 3 s.
BENCHMARK(BM_ImportRatio)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs the fixture destructor, which removes both temporary directories once no benchmark can
  // still use them.
  delete &get();
  std::printf(
      "Import at 10,000 objects / import at 1,000 objects: %.2fx (target < 3x); processor time only: %.2fx\n",
      g_ratio, g_cpu_ratio);
  return 0;
}
