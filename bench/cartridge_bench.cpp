// ParsePNG followed by ParseZIP of a near-2 MiB cartridge (a large noisy
// cover and a deflated payload of many files), against the floor: the work
// the format cannot avoid on the same bytes. The floor hashes the file, the
// payload and the cover with SHA-256, computes CRC-32 over every chunk and
// every expanded entry, and inflates the image stream and every entry once.
// Target: parse / floor <= 1.5.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cartridge/png.h"
#include "cartridge/png_codec.h"
#include "cartridge/zip.h"
#include "platform/digest.h"

namespace {

using namespace zul::cartridge;

struct entryView {
  std::string_view compressed;
  size_t size;
};

struct fixture {
  std::string file;
  std::string payload;
  std::string cover;
  std::vector<std::string_view> chunkBodies;  // type and data of every chunk
  std::string imageStream;                    // the IDAT data joined
  size_t imageBytes = 0;                      // the expanded scanlines
  std::vector<entryView> entries;
};

uint32_t next(uint32_t& x) { return x = x * 1664525u + 1013904223u; }

// Text made of words from a small vocabulary: compresses about 3:1.
std::string words(uint32_t& x, size_t n) {
  static const char* const kWords[] = {"cartridge",   "cover",  "payload", "page", "image", "zul",
                                       "the",         "of",     "and",     "a",    "index", "style",
                                       "publication", "signed", "with",    "local"};
  std::string out;
  while (out.size() < n) {
    out += kWords[next(x) >> 28];
    out += (next(x) >> 29) == 0 ? "\n" : " ";
  }
  return out;
}

uint32_t be32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}
uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
uint16_t le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void die(const char* what) {
  std::fprintf(stderr, "cartridge_bench: %s\n", what);
  std::exit(1);
}

const fixture& get() {
  static const fixture* f = [] {
    auto* f = new fixture;
    uint32_t x = 7;
    RGBAImage image;
    image.width = image.height = 700;
    image.pixels.resize(size_t{image.width} * image.height * 4);
    for (size_t i = 0; i < image.pixels.size(); i++) {
      image.pixels[i] = (i % 4 == 3) ? 0xff : static_cast<uint8_t>(next(x) >> 24);
    }
    const auto cover = encodePNG(image);
    if (!cover) die("cannot encode cover");
    std::vector<File> files;
    files.push_back({"manifest.json", "{\"protocol\":\"zul/1\"}"});
    for (int i = 0; i < 300; i++) files.push_back({"pages/p" + std::to_string(i) + ".md", words(x, 6000)});
    const auto payload = BuildZIP(files, kMethodDeflate);
    if (!payload) die("cannot build payload");
    const auto file = BuildPNG(*cover, *payload);
    if (!file) die(file.error().message().c_str());
    f->file = *file;
    f->payload = *payload;
    f->cover = *cover;
    f->imageBytes = size_t{image.height} * (image.width * 3 + 1);
    for (size_t pos = 8; pos < f->file.size();) {
      const uint32_t len = be32(f->file.data() + pos);
      const std::string_view body(f->file.data() + pos + 4, len + 4);
      f->chunkBodies.push_back(body);
      if (body.substr(0, 4) == "IDAT") f->imageStream.append(body.substr(4));
      pos += 12 + len;
    }
    for (size_t pos = 0; le32(f->payload.data() + pos) == 0x04034B50;) {
      const char* p = f->payload.data() + pos;
      const size_t start = pos + 30 + le16(p + 26);
      f->entries.push_back({std::string_view(f->payload).substr(start, le32(p + 18)), le32(p + 22)});
      pos = start + le32(p + 18);
    }
    return f;
  }();
  return *f;
}

void inflateInto(std::string_view in, uint8_t* out, size_t n, int windowBits) {
  z_stream s{};
  inflateInit2(&s, windowBits);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out;
  s.avail_out = static_cast<uInt>(n);
  if (inflate(&s, Z_FINISH) != Z_STREAM_END) die("floor inflate failed");
  inflateEnd(&s);
}

void floorWork(const fixture& f, std::vector<uint8_t>& scratch) {
  benchmark::DoNotOptimize(zul::platform::Sha256(f.file));
  benchmark::DoNotOptimize(zul::platform::Sha256(f.payload));
  benchmark::DoNotOptimize(zul::platform::Sha256(f.cover));
  for (std::string_view body : f.chunkBodies) benchmark::DoNotOptimize(zul::platform::Crc32(body));
  inflateInto(f.imageStream, scratch.data(), f.imageBytes, MAX_WBITS);
  for (const entryView& e : f.entries) {
    inflateInto(e.compressed, scratch.data(), e.size, -MAX_WBITS);
    benchmark::DoNotOptimize(
        zul::platform::Crc32(std::string_view(reinterpret_cast<const char*>(scratch.data()), e.size)));
  }
  benchmark::ClobberMemory();
}

void parseWork(const fixture& f) {
  const auto png = ParsePNG(f.file);
  if (!png) die(png.error().message().c_str());
  const auto files = ParseZIP(png->zip);
  if (!files) die(files.error().message().c_str());
  benchmark::DoNotOptimize(files->size());
}

double gRatio = 0;

void BM_ParseCartridge(benchmark::State& state) {
  const fixture& f = get();
  std::vector<uint8_t> scratch(f.imageBytes + kMaxFileBytes);
  using clock = std::chrono::steady_clock;
  double floorSeconds = 0, parseSeconds = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    floorWork(f, scratch);
    const auto t1 = clock::now();
    parseWork(f);
    const auto t2 = clock::now();
    floorSeconds += std::chrono::duration<double>(t1 - t0).count();
    const double parse = std::chrono::duration<double>(t2 - t1).count();
    parseSeconds += parse;
    state.SetIterationTime(parse);
  }
  const double n = static_cast<double>(state.iterations());
  gRatio = parseSeconds / floorSeconds;
  state.counters["file_bytes"] = static_cast<double>(f.file.size());
  state.counters["floor_ms"] = floorSeconds / n * 1e3;
  state.counters["parse_ms"] = parseSeconds / n * 1e3;
  state.counters["ratio"] = gRatio;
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
