// Evaluation of cartridges at the limits: each case is judged by Validate
// in a forked child, whose peak resident memory (ru_maxrss from wait4) is
// reported as it is, nothing subtracted. The floor is a child that does no
// work: what every child starts with. Each case must stay under 64 MiB; the
// ratio printed is the largest peak against that bound.
//
// Cases, each exercising the limit it names (a clean refusal counts when the
// limit itself makes a valid cartridge impossible):
//   expansion_32MiB  a 2 MiB cartridge whose entries expand to exactly 32 MiB
//   entries_512      512 payload entries; no inventory of 511 files fits in a
//                    manifest, so the fullest one that fits is refused
//   chunks_1024      IHDR, 1021 IDAT, zuLT and IEND; chunks_1025 one more
//   cover_2048       a 2048x2048 RGBA cover
//   manifest_16KiB_depth32  a 16,384-byte manifest nesting to depth 32 in
//                    an extension; depth33 and 16385B just over
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cartridge/chunks.h"
#include "cartridge/cover.h"
#include "cartridge/png.h"
#include "cartridge/png_codec.h"
#include "cartridge/zip.h"
#include "manifest/manifest.h"
#include "evaluation/cartridge.h"
#include "evaluation/evaluate.h"
#include "evaluation/validation_error.h"

namespace {

using zul::cartridge::File;

constexpr double kPeakLimitMiB = 64;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "limits_bench: %s\n", what.c_str());
  std::exit(1);
}

template <typename T>
T must(zul::Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().message());
  return std::move(*r);
}

uint32_t next(uint32_t& x) { return x = x * 1664525u + 1013904223u; }

std::string noise(uint32_t seed, size_t n) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(next(seed) >> 24);
  return out;
}

std::string words(uint32_t seed, size_t n) {
  static const char* const kWords[] = {"cartridge", "cover", "payload", "page", "image", "zul", "the", "of"};
  std::string out;
  while (out.size() < n) {
    out += kWords[next(seed) >> 29];
    out += ' ';
  }
  out.resize(n);
  return out;
}

std::string manifestTemplate(const std::string& extra = "") {
  return R"({"format":1,"protocol":"zul/1","name":"limits","title":"Limits","profile":"text",)"
         R"("type":"article","version":1,"entrypoint":"index.md")" +
         extra + "}";
}

// A small opaque cover as encodePNG writes it.
std::string smallCover() {
  zul::cartridge::RGBAImage image;
  image.width = image.height = 16;
  image.pixels.assign(size_t{16} * 16 * 4, 0xff);
  return must(zul::cartridge::encodePNG(image), "encode cover");
}

std::vector<zul::manifest::FileView> views(const std::vector<File>& files) {
  std::vector<zul::manifest::FileView> out;
  for (const File& f : files) out.push_back({f.name, f.data});
  return out;
}

// A cartridge from a cover as given (not normalized), resources and a
// prepared manifest; entries are written in the given order.
std::string assemble(const std::string& cover, const std::vector<File>& resources, int method) {
  const auto v = views(resources);
  const auto prepared =
      must(zul::manifest::Prepare(manifestTemplate(), v, zul::cartridge::Hash(cover), false, ""), "prepare");
  std::vector<File> entries{{"manifest.json", prepared.bytes}};
  entries.insert(entries.end(), resources.begin(), resources.end());
  const std::string payload = must(zul::cartridge::BuildZIP(entries, method), "build zip");
  return must(zul::cartridge::BuildPNG(cover, payload), "build png");
}

std::vector<zul::evaluation::Resource> asResources(const std::vector<File>& files) {
  std::vector<zul::evaluation::Resource> out;
  for (const File& f : files) out.push_back({f.name, f.data});
  return out;
}

std::string pack(const std::string& cover, const std::string& tmpl, const std::vector<File>& files) {
  return must(zul::evaluation::Pack(cover, tmpl, asResources(files), std::nullopt, zul::evaluation::kDeflate), "pack");
}

// index.md, a file of noise that brings the cartridge close to 2 MiB, and
// zero-filled files of at most 8 MiB that make the expanded total exactly
// 32 MiB (manifest.json included).
std::string expansionCase() {
  const std::string cover = smallCover();
  auto build = [&](size_t noiseBytes, size_t manifestBytes) {
    std::vector<File> files{{"index.md", "# Limits\n"}, {"noise.bin", noise(3, noiseBytes)}};
    uint64_t left = zul::cartridge::kMaxExpandedBytes - manifestBytes - files[0].data.size() - noiseBytes;
    for (int i = 0; left > 0; i++) {
      const uint64_t n = std::min<uint64_t>(left, zul::cartridge::kMaxFileBytes);
      files.push_back({"zero/" + std::to_string(i) + ".bin", std::string(n, '\0')});
      left -= n;
    }
    return pack(cover, manifestTemplate(), files);
  };
  // The manifest's size depends only on the names; the noise grows to fill
  // what the first cartridge leaves of 2 MiB.
  size_t noiseBytes = 1900000;
  std::string out = build(noiseBytes, 4096);
  const auto first = must(zul::cartridge::ParseZIP(must(zul::cartridge::ParsePNG(out), "png").zip), "zip");
  const size_t manifestBytes = first.front().data.size();
  noiseBytes += zul::cartridge::kMaxCartridgeBytes - out.size() - 256;
  out = build(noiseBytes, manifestBytes);
  uint64_t total = 0;
  for (const File& f : must(zul::cartridge::ParseZIP(must(zul::cartridge::ParsePNG(out), "png").zip), "zip")) {
    total += f.data.size();
  }
  if (total != zul::cartridge::kMaxExpandedBytes) die("expansion is not 32 MiB");
  return out;
}

// 511 resources and a manifest: the inventory of all of them cannot fit in
// 16 KiB, so the manifest lists the longest prefix that fits.
std::string entriesCase() {
  std::vector<File> resources{{"index.md", "# Limits\n"}};
  for (int i = 1; i < 511; i++) resources.push_back({"p/" + std::to_string(i), words(i, 2048)});
  const std::string cover = smallCover();
  const std::string hash = zul::cartridge::Hash(cover);
  const auto all = views(resources);
  if (zul::manifest::Prepare(manifestTemplate(), all, hash, false, "")) die("511 files fit in a manifest");
  size_t lo = 1, hi = all.size();  // lo fits, hi does not
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    const bool fits = zul::manifest::Prepare(manifestTemplate(), std::span(all).first(mid), hash, false, "")
                          .has_value();
    (fits ? lo : hi) = mid;
  }
  const auto prepared =
      must(zul::manifest::Prepare(manifestTemplate(), std::span(all).first(lo), hash, false, ""), "prepare");
  std::fprintf(stderr, "entries_512: the fullest inventory that fits lists %zu of 511 files (%zu bytes)\n", lo,
               prepared.bytes.size());
  std::vector<File> entries{{"manifest.json", prepared.bytes}};
  entries.insert(entries.end(), resources.begin(), resources.end());
  if (entries.size() != zul::cartridge::kMaxEntries) die("not 512 entries");
  return must(zul::cartridge::BuildPNG(cover, must(zul::cartridge::BuildZIP(entries, zul::evaluation::kDeflate), "zip")),
              "png");
}

// A cover whose image stream is split into idats IDAT chunks.
std::string chunkedCover(int idats) {
  zul::cartridge::RGBAImage image;
  image.width = image.height = 128;
  image.pixels.resize(size_t{128} * 128 * 4);
  uint32_t x = 5;
  for (size_t i = 0; i < image.pixels.size(); i++) {
    image.pixels[i] = i % 4 == 3 ? 0xff : static_cast<uint8_t>(next(x) >> 24);
  }
  const std::string png = must(zul::cartridge::encodePNG(image), "encode cover");
  std::string stream;
  std::string ihdr;
  for (size_t pos = 8; pos < png.size();) {
    const uint32_t len = zul::cartridge::readBE32(png.data() + pos);
    const std::string type = png.substr(pos + 4, 4);
    if (type == "IHDR") ihdr = png.substr(pos + 8, len);
    if (type == "IDAT") stream += png.substr(pos + 8, len);
    pos += 12 + len;
  }
  std::string out(zul::cartridge::kPNGSignature);
  zul::cartridge::appendChunk(out, "IHDR", ihdr);
  if (stream.size() < static_cast<size_t>(idats)) die("image stream too short to split");
  for (size_t i = 0, n = static_cast<size_t>(idats); i < n; i++) {
    const size_t from = stream.size() * i / n, to = stream.size() * (i + 1) / n;
    zul::cartridge::appendChunk(out, "IDAT", std::string_view(stream).substr(from, to - from));
  }
  zul::cartridge::appendChunk(out, "IEND", "");
  return out;
}

std::string chunksCase(int total) {
  const std::string cover = chunkedCover(total - 3);
  if (total <= static_cast<int>(zul::cartridge::kMaxChunks)) return assemble(cover, {{"index.md", "# Limits\n"}}, 8);
  // One chunk over: BuildPNG refuses it, so the zuLT chunk goes in by hand.
  const std::string valid = assemble(chunkedCover(zul::cartridge::kMaxChunks - 3), {{"index.md", "# L\n"}}, 8);
  const std::string payload(must(zul::cartridge::ParsePNG(valid), "png").zip);
  std::string out = cover.substr(0, cover.size() - zul::cartridge::kChunkFraming);
  zul::cartridge::appendChunk(out, "zuLT", payload);
  zul::cartridge::appendChunk(out, "IEND", "");
  return out;
}

// A 2048x2048 cover with some translucent pixels (so it stays RGBA) and a
// pattern that compresses well enough to fit.
std::string coverCase() {
  zul::cartridge::RGBAImage image;
  image.width = image.height = zul::cartridge::kMaxCoverDimension;
  image.pixels.resize(size_t{image.width} * image.height * 4);
  for (uint32_t y = 0; y < image.height; y++) {
    for (uint32_t x = 0; x < image.width; x++) {
      uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
      p[0] = static_cast<uint8_t>(x >> 3);
      p[1] = static_cast<uint8_t>(y >> 3);
      p[2] = static_cast<uint8_t>((x ^ y) >> 4);
      p[3] = (x / 64 + y / 64) % 2 == 0 ? 0xff : 0x80;
    }
  }
  const std::string cover = must(zul::cartridge::encodePNG(image), "encode cover");
  return pack(cover, manifestTemplate(), {{"index.md", "# Limits\n"}});
}

// An extension value of nested arrays: the manifest object is depth 1,
// "extensions" depth 2, so arrays reach depth 2 + levels, the innermost
// holding a string of pad bytes.
std::string nested(int levels, size_t pad) {
  return R"(,"extensions":{"x.pad":)" + std::string(levels, '[') + '"' + std::string(pad, 'a') + '"' +
         std::string(levels, ']') + "}";
}

// The padding that makes the prepared manifest exactly bytes long.
size_t padFor(int levels, size_t bytes, const std::string& cover) {
  const std::vector<zul::manifest::FileView> index{{"index.md", "# Limits\n"}};
  const std::string hash = zul::cartridge::Hash(cover);
  const auto base = must(zul::manifest::Prepare(manifestTemplate(nested(levels, 1)), index, hash, false, ""), "prep");
  return 1 + bytes - base.bytes.size();
}

// over: 0 at the limits, 1 for depth 33, 2 for 16,385 bytes.
std::string manifestCase(int over) {
  const std::string cover = must(zul::cartridge::NormalizeCover(smallCover()), "cover");
  constexpr int kLevels = 30;
  const size_t pad = padFor(kLevels, 16384, cover);
  const std::vector<File> index{{"index.md", "# Limits\n"}};
  if (over == 0) {
    const std::string out = pack(cover, manifestTemplate(nested(kLevels, pad)), index);
    const auto entries = must(zul::cartridge::ParseZIP(must(zul::cartridge::ParsePNG(out), "png").zip), "zip");
    if (entries.front().data.size() != 16384) die("manifest is not 16384 bytes");
    return out;
  }
  // Just over a limit: prepared at the limit, then changed by hand, with the
  // manifest written under a stand-in name that BuildZIP does not bound.
  const std::string hash = zul::cartridge::Hash(cover);
  std::string bytes =
      must(zul::manifest::Prepare(manifestTemplate(nested(kLevels, pad)), views(index), hash, false, ""), "prep")
          .bytes;
  const std::string inner = '"' + std::string(pad, 'a') + '"';
  const size_t at = bytes.find(inner);
  if (over == 1) {
    bytes.replace(at, inner.size(), "[\"" + std::string(pad - 2, 'a') + "\"]");
  } else {
    bytes.insert(at + 1, "a");
  }
  if (bytes.size() != 16384u + (over == 2)) die("manifest of the wrong size");
  std::vector<File> entries{{"manifest.jsox", bytes}, index[0]};
  std::string payload = must(zul::cartridge::BuildZIP(entries, zul::evaluation::kDeflate), "zip");
  for (size_t p = payload.find("manifest.jsox"); p != std::string::npos; p = payload.find("manifest.jsox", p)) {
    payload[p + 12] = 'n';
  }
  return must(zul::cartridge::BuildPNG(cover, payload), "png");
}

// Runs fn in a child; the parent gets the child's bytes through a pipe.
// Building in a child keeps the parent (and so every later child, which
// starts as its copy) free of the builders' memory.
std::string buildIsolated(const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string out = fn();
    const uint64_t n = out.size();
    bool ok = write(fds[1], &n, sizeof n) == sizeof n;
    for (size_t done = 0; ok && done < out.size();) {
      const ssize_t w = write(fds[1], out.data() + done, out.size() - done);
      ok = w > 0;
      done += ok ? static_cast<size_t>(w) : 0;
    }
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  uint64_t n = 0;
  std::string out;
  if (read(fds[0], &n, sizeof n) == sizeof n) {
    out.resize(n);
    for (size_t done = 0; done < n;) {
      const ssize_t r = read(fds[0], out.data() + done, n - done);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.size() != n || n == 0) die("fixture builder failed");
  return out;
}

// What a child sends back.
struct outcome {
  double seconds = 0;
  int64_t files = 0;
  char state[16] = {};
  char code[32] = {};
  char detail[96] = {};
};

struct measured {
  outcome o;
  double peakMiB = 0;
};

// Evaluates data (or does nothing when data is null) in a child.
measured runChild(const std::string* data) {
  int fds[2];
  if (pipe(fds) != 0) die("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    outcome o;
    if (data != nullptr) {
      const auto t0 = std::chrono::steady_clock::now();
      const zul::evaluation::Report r = zul::evaluation::Validate(*data);
      o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      o.files = r.files;
      std::snprintf(o.state, sizeof o.state, "%s", r.state.c_str());
      std::snprintf(o.code, sizeof o.code, "%s", r.error.c_str());
      std::snprintf(o.detail, sizeof o.detail, "%s", r.detail.c_str());
    }
    _exit(write(fds[1], &o, sizeof o) == sizeof o ? 0 : 1);
  }
  close(fds[1]);
  measured m;
  const bool got = read(fds[0], &m.o, sizeof m.o) == sizeof m.o;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die("evaluation child failed");
  }
  m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  return m;
}

double gFloorMiB = 0;
double gWorstMiB = 0;
std::vector<std::pair<std::string, std::string>> gOutcomes;

void BM_Floor(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    const measured m = runChild(nullptr);
    peak = std::max(peak, m.peakMiB);
    state.SetIterationTime(m.o.seconds);
  }
  gFloorMiB = peak;
  state.counters["peak_MiB"] = peak;
}

void runCase(benchmark::State& state, const char* name, const std::function<std::string()>& build) {
  const std::string data = buildIsolated(build);
  double peak = 0, total = 0;
  outcome last;
  for (auto _ : state) {
    const measured m = runChild(&data);
    peak = std::max(peak, m.peakMiB);
    total += m.o.seconds;
    last = m.o;
    state.SetIterationTime(m.o.seconds);
  }
  gWorstMiB = std::max(gWorstMiB, peak);
  state.counters["cartridge_bytes"] = static_cast<double>(data.size());
  state.counters["files"] = static_cast<double>(last.files);
  state.counters["evaluate_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
  state.counters["peak_MiB"] = peak;
  state.counters["floor_MiB"] = gFloorMiB;
  state.counters["peak_over_limit"] = peak / kPeakLimitMiB;
  const std::string label = std::string(last.state) + (last.code[0] ? std::string(" ") + last.code : "");
  state.SetLabel(label);
  gOutcomes.emplace_back(name, label + (last.detail[0] ? std::string(": ") + last.detail : ""));
  if (peak >= kPeakLimitMiB) state.SkipWithError("peak memory over 64 MiB");
}

#define LIMIT_CASE(name, ...)                                                              \
  void BM_##name(benchmark::State& state) { runCase(state, #name, [] { return __VA_ARGS__; }); } \
  BENCHMARK(BM_##name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)

BENCHMARK(BM_Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
LIMIT_CASE(expansion_32MiB, expansionCase());
LIMIT_CASE(entries_512, entriesCase());
LIMIT_CASE(chunks_1024, chunksCase(1024));
LIMIT_CASE(chunks_1025, chunksCase(1025));
LIMIT_CASE(cover_2048, coverCase());
LIMIT_CASE(manifest_16KiB_depth32, manifestCase(0));
LIMIT_CASE(manifest_depth33, manifestCase(1));
LIMIT_CASE(manifest_16385B, manifestCase(2));

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, outcome] : gOutcomes) std::printf("%-28s %s\n", name.c_str(), outcome.c_str());
  std::printf("largest peak / 64 MiB limit: %.2f (floor %.1f MiB, target < 1.00)\n", gWorstMiB / kPeakLimitMiB,
              gFloorMiB);
  return 0;
}
