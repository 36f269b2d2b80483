// Shared by the cartridge benchmarks: test data, the layout of a built
// cartridge as the floor sees it, the floor's unavoidable work, and the
// loop that times the work against the floor in the same run.
#ifndef ZUL_BENCH_CARTRIDGE_FLOOR_H_
#define ZUL_BENCH_CARTRIDGE_FLOOR_H_

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cartridge/png_codec.h"
#include "platform/digest.h"

namespace zul::bench {

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

inline uint32_t next(uint32_t& x) { return x = x * 1664525u + 1013904223u; }

// Text made of words from a small vocabulary: compresses about 3:1.
inline std::string words(uint32_t& x, size_t n) {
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

// An opaque square of random pixels: it compresses hardly at all.
inline std::string noisyCover(uint32_t side, uint32_t seed) {
  cartridge::RGBAImage image;
  image.width = image.height = side;
  image.pixels.resize(size_t{side} * side * 4);
  for (size_t i = 0; i < image.pixels.size(); i++) {
    image.pixels[i] = (i % 4 == 3) ? 0xff : static_cast<uint8_t>(next(seed) >> 24);
  }
  auto cover = cartridge::encodePNG(image);
  if (!cover) die("cannot encode cover");
  return *cover;
}

inline uint32_t be32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}
inline uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline uint16_t le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// A built cartridge as the floor reads it, found by walking its framing
// directly (the code under test is not used).
struct Layout {
  struct Entry {
    std::string_view compressed;
    size_t size;
  };
  std::string file;
  std::string payload;
  std::string cover;
  std::vector<std::string_view> chunk_bodies;  // type and data of every chunk
  std::string image_stream;                    // the IDAT data joined
  size_t image_bytes = 0;                      // the expanded scanlines
  std::vector<Entry> entries;                  // every deflated entry
};

// Fills layout from its file, payload and cover, an RGB cover of the given
// size. The views point into layout's own strings.
inline void mapLayout(Layout& l, uint32_t width, uint32_t height) {
  l.image_bytes = size_t{height} * (width * 3 + 1);
  for (size_t pos = 8; pos < l.file.size();) {
    const uint32_t len = be32(l.file.data() + pos);
    const std::string_view body(l.file.data() + pos + 4, len + 4);
    l.chunk_bodies.push_back(body);
    if (body.substr(0, 4) == "IDAT") l.image_stream.append(body.substr(4));
    pos += 12 + len;
  }
  for (size_t pos = 0; le32(l.payload.data() + pos) == 0x04034B50;) {
    const char* p = l.payload.data() + pos;
    const size_t start = pos + 30 + le16(p + 26);
    l.entries.push_back({std::string_view(l.payload).substr(start, le32(p + 18)), le32(p + 22)});
    pos = start + le32(p + 18);
  }
}

inline void inflateInto(std::string_view in, uint8_t* out, size_t n, int window_bits) {
  z_stream s{};
  inflateInit2(&s, window_bits);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out;
  s.avail_out = static_cast<uInt>(n);
  if (inflate(&s, Z_FINISH) != Z_STREAM_END) die("floor inflate failed");
  inflateEnd(&s);
}

// The container's unavoidable work: SHA-256 of file, payload and cover;
// CRC-32 of every chunk and expanded entry; one inflate of the image stream
// and of every entry. each_entry sees every expanded entry.
template <class F>
void containerFloor(const Layout& l, std::vector<uint8_t>& scratch, F&& each_entry) {
  benchmark::DoNotOptimize(platform::Sha256(l.file));
  benchmark::DoNotOptimize(platform::Sha256(l.payload));
  benchmark::DoNotOptimize(platform::Sha256(l.cover));
  for (std::string_view body : l.chunk_bodies) benchmark::DoNotOptimize(platform::Crc32(body));
  inflateInto(l.image_stream, scratch.data(), l.image_bytes, MAX_WBITS);
  for (const Layout::Entry& e : l.entries) {
    inflateInto(e.compressed, scratch.data(), e.size, -MAX_WBITS);
    const std::string_view expanded(reinterpret_cast<const char*>(scratch.data()), e.size);
    benchmark::DoNotOptimize(platform::Crc32(expanded));
    each_entry(expanded);
  }
}

// Times floor and work alternately in each iteration and reports both and
// their ratio as counters ("floor_ms", "<name>_ms", "ratio"). The iteration
// time is the work's. Returns the ratio.
template <class Floor, class Work>
double timeAgainstFloor(benchmark::State& state, const std::string& name, Floor&& floor, Work&& work) {
  using clock = std::chrono::steady_clock;
  double floor_seconds = 0, work_seconds = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    floor();
    const auto t1 = clock::now();
    work();
    const auto t2 = clock::now();
    floor_seconds += std::chrono::duration<double>(t1 - t0).count();
    const double w = std::chrono::duration<double>(t2 - t1).count();
    work_seconds += w;
    state.SetIterationTime(w);
  }
  const double n = static_cast<double>(state.iterations());
  const double ratio = work_seconds / floor_seconds;
  state.counters["floor_ms"] = floor_seconds / n * 1e3;
  state.counters[name + "_ms"] = work_seconds / n * 1e3;
  state.counters["ratio"] = ratio;
  return ratio;
}

}  // namespace zul::bench

#endif  // ZUL_BENCH_CARTRIDGE_FLOOR_H_
