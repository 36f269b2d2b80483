// The state files' shape encoder and decoder on a catalogue of 50,000
// records, against a floor measured in the same run: producing the same
// number of bytes into a fresh buffer (memcpy of the finished text), which
// every encoder pays, and reading them once (a byte sum), which every decoder
// pays. Prints MB/s and the ratio to the floor; the general writer and
// reader run beside them for comparison.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "platform/time.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"

namespace {

using namespace zul;

constexpr size_t kObjects = 50000;

// Builds the catalogue once, on the first call, and keeps it for the rest of the process; the
// pointer is never deleted, so every benchmark sees the same records.
const storage::libraryState& catalogue() {
  static const storage::libraryState* state = [] {
    auto* s = new storage::libraryState(storage::libraryState::Fresh());
    platform::Time t = platform::Now();
    for (size_t i = 0; i < kObjects; i++) {
      storage::Object o;
      o.hash = platform::Sha256Hex(fmt::format("object {}", i));
      o.name = fmt::format("publication-{}", i);
      // One title in fifty (i = 0, 50, 100, ...) holds an ampersand, quotes, angle brackets and a
      // newline, so the encoders' escaping paths are timed too.
      o.title = i % 50 == 0 ? fmt::format("Notes & \"quotes\" <{}>\n", i) : fmt::format("Publication {}", i);
      // Only 16 distinct keys: i % 16 is zero-padded to 52 digits, so i = 17 gives "ed25519:"
      // followed by 51 zeros and "1".
      o.public_key = fmt::format("ed25519:{:052}", i % 16);
      o.version = 1;
      o.manifest_sha256 = platform::Sha256Hex(o.hash);
      o.entrypoint = "index.md";
      o.profile = "text";
      o.type = "article";
      // Every tenth record gets two peers, the second naming its own manifest digest.
      if (i % 10 == 0) o.peers = {"zul://example.test/other", "zul://sha256/" + o.manifest_sha256};
      o.verified = true;
      // Sizes run from 800 to 899.
      o.size = 800 + static_cast<int64_t>(i % 100);
      o.source = "local";
      o.imported_at = t;
      // Each record is stamped 1,234,567 ns after the one before, so no two import times are
      // equal.
      t += std::chrono::nanoseconds(1234567);
      s->objects[o.hash] = std::move(o);
    }
    return s;
  }();
  return *state;
}

// The general writer's output is the reference text. Its size sets the bytes processed for all six
// benchmarks, the shape encoder's result must equal it, and both decoders read it.
const std::string& text() {
  static const std::string t = storage::encodeStateJSON(catalogue());
  return t;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text().size()));
}

void BM_EncodeFloor(benchmark::State& state) {
  for (auto _ : state) {
    // A new buffer on each iteration puts the allocation into the floor, as the encoder pays for
    // one too.
    std::string out(text().size(), '\0');
    std::memcpy(out.data(), text().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  report(state);
}

void BM_ShapeEncoder(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    // A fresh string per iteration keeps the encoder from reusing capacity; the swap keeps the
    // last result for the check after the loop.
    std::string fresh;
    storage::encodeState(catalogue(), &fresh);
    benchmark::DoNotOptimize(fresh.data());
    out.swap(fresh);
  }
  // Runs after timing: a byte-for-byte mismatch with the reference text ends the process with
  // status 1.
  if (out != text()) {
    std::fprintf(stderr, "state_codec_bench: the shape encoder's text differs from the general writer's\n");
    std::exit(1);
  }
  report(state);
}

void BM_GeneralWriter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(storage::encodeStateJSON(catalogue()));
  report(state);
}

void BM_DecodeFloor(benchmark::State& state) {
  for (auto _ : state) {
    unsigned sum = 0;
    // Touches every byte once, so the floor reads the whole text.
    for (char c : text()) sum += static_cast<unsigned char>(c);
    benchmark::DoNotOptimize(sum);
  }
  report(state);
}

void BM_ShapeDecoder(benchmark::State& state) {
  for (auto _ : state) {
    storage::libraryState s;
    // A decode failure ends the process, so any time that is reported comes from successful
    // decodes.
    if (!storage::decodeState(text(), &s)) std::exit(1);
    benchmark::DoNotOptimize(s.objects.size());
  }
  report(state);
}

void BM_GeneralReader(benchmark::State& state) {
  for (auto _ : state) {
    storage::libraryState s;
    if (!storage::decodeStrictJSON(text(), &s)) std::exit(1);
    benchmark::DoNotOptimize(s.objects.size());
  }
  report(state);
}

// These names must match the strings that Summary looks up.
BENCHMARK(BM_EncodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeEncoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralReader)->Unit(benchmark::kMillisecond);

// Processor milliseconds per run of each benchmark (the machine may be
// shared), taken from the reporter.
class ratios : public benchmark::ConsoleReporter {
 public:
  // GetAdjustedCPUTime is in the benchmark's unit, milliseconds here, which is why Summary divides
  // by 1e3.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Summary() const {
    // For example, a 40 MB text at 200 ms per run gives 40 / 0.2 = 200 MB/s, and against a 20 ms
    // floor it gives 10x.
    const double mb = static_cast<double>(text().size()) / 1e6;
    for (auto [name, floor] : {std::pair{"BM_ShapeEncoder", "BM_EncodeFloor"},
                               {"BM_GeneralWriter", "BM_EncodeFloor"},
                               {"BM_ShapeDecoder", "BM_DecodeFloor"},
                               {"BM_GeneralReader", "BM_DecodeFloor"}}) {
      auto it = seconds_.find(name);
      auto f = seconds_.find(floor);
      // A benchmark left out by a command-line filter has no entry, and its pair is skipped.
      if (it == seconds_.end() || f == seconds_.end()) continue;
      std::printf("%-17s %7.1f MB/s, %6.1fx its floor (a catalogue of %.1f MB)\n", name,
                  mb / (it->second / 1e3), it->second / f->second, mb);
    }
  }

 private:
  // Benchmark name to CPU milliseconds per run.
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows; any left over end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)text();  // the fixture is made before anything is timed
  ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Prints after the console output, from the times gathered during the runs.
  reporter.Summary();
  return 0;
}
