// evaluate of a near-2 MiB signed cartridge (a large noisy cover and a
// deflated payload of many text files), against the floor: the work the
// format cannot avoid on the same bytes. The floor hashes the file, the
// payload, the cover and every resource with SHA-256, computes CRC-32 over
// every chunk and every expanded entry, inflates the image stream and every
// entry once, and verifies one Ed25519 signature with OpenSSL.
// Target: evaluate / floor <= 1.5.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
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
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "platform/digest.h"
#include "zul/cartridge.h"
#include "zul/evaluate.h"
#include "zul/validation_error.h"

namespace {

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
  std::string message;    // the signed message: domain and canonical manifest
  std::string signature;  // signature.sig
  std::string publicKey;  // the raw 32 bytes
  std::string keyId;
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

void die(const std::string& what) {
  std::fprintf(stderr, "evaluate_bench: %s\n", what.c_str());
  std::exit(1);
}

// The inventory of 170 files is close to the largest the manifest allows;
// the file size shrinks until the cartridge fits.
constexpr int kFiles = 170;

const fixture& get() {
  static const fixture* f = [] {
    auto* f = new fixture;
    uint32_t x = 7;
    zul::cartridge::RGBAImage image;
    image.width = image.height = 700;
    image.pixels.resize(size_t{image.width} * image.height * 4);
    for (size_t i = 0; i < image.pixels.size(); i++) {
      image.pixels[i] = (i % 4 == 3) ? 0xff : static_cast<uint8_t>(next(x) >> 24);
    }
    const auto cover = zul::cartridge::encodePNG(image);
    if (!cover) die("cannot encode cover");
    const auto key = zul::identity::KeyFromSeed(std::string(32, 'b'));
    if (!key) die("cannot make key");
    const std::string manifest =
        R"({"format":1,"protocol":"zul/1","name":"bench","title":"Bench","profile":"text",)"
        R"("type":"article","version":1,"entrypoint":"p/0.md"})";
    for (size_t size = 20000;; size -= 250) {
      if (size < 1000) die("no cartridge fits");
      uint32_t seed = 11;
      std::vector<zul::Resource> files;
      for (int i = 0; i < kFiles; i++) files.push_back({"p/" + std::to_string(i) + ".md", words(seed, size)});
      auto out = zul::Pack(*cover, manifest, files, key->private_key, zul::kDeflate);
      if (out) {
        f->file = *out;
        break;
      }
      if (zul::errorCode(out.error()) != "LIMIT_EXCEEDED") die(out.error().message());
    }
    const auto png = zul::cartridge::ParsePNG(f->file);
    if (!png) die(png.error().message());
    f->payload = png->zip;
    f->cover = png->cover;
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
    const auto entries = zul::cartridge::ParseZIP(f->payload);
    if (!entries) die(entries.error().message());
    const auto message = zul::identity::SignedDocument(zul::identity::kManifestDomain, entries->front().data);
    if (!message) die(message.error().message());
    f->message = *message;
    f->signature = entries->back().data;
    f->publicKey = key->private_key.substr(32);
    f->keyId = key->key_id;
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

void verifyOpenSSL(const fixture& f) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(f.publicKey.data()), f.publicKey.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(f.signature.data()), f.signature.size(),
                       reinterpret_cast<const unsigned char*>(f.message.data()), f.message.size()) != 1) {
    die("floor verification failed");
  }
}

void floorWork(const fixture& f, std::vector<uint8_t>& scratch) {
  benchmark::DoNotOptimize(zul::platform::Sha256(f.file));
  benchmark::DoNotOptimize(zul::platform::Sha256(f.payload));
  benchmark::DoNotOptimize(zul::platform::Sha256(f.cover));
  for (std::string_view body : f.chunkBodies) benchmark::DoNotOptimize(zul::platform::Crc32(body));
  inflateInto(f.imageStream, scratch.data(), f.imageBytes, MAX_WBITS);
  for (const entryView& e : f.entries) {
    inflateInto(e.compressed, scratch.data(), e.size, -MAX_WBITS);
    const std::string_view expanded(reinterpret_cast<const char*>(scratch.data()), e.size);
    benchmark::DoNotOptimize(zul::platform::Crc32(expanded));
    benchmark::DoNotOptimize(zul::platform::Sha256(expanded));
  }
  verifyOpenSSL(f);
  benchmark::ClobberMemory();
}

void evaluateWork(const fixture& f) {
  const zul::Report r = zul::Verify(f.file, {f.keyId});
  if (r.state != zul::kStateTrusted) die("evaluation: " + r.state + " " + r.detail);
  benchmark::DoNotOptimize(r.files);
}

double gRatio = 0;

void BM_EvaluateCartridge(benchmark::State& state) {
  const fixture& f = get();
  std::vector<uint8_t> scratch(f.imageBytes + zul::cartridge::kMaxFileBytes);
  using clock = std::chrono::steady_clock;
  double floorSeconds = 0, evalSeconds = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    floorWork(f, scratch);
    const auto t1 = clock::now();
    evaluateWork(f);
    const auto t2 = clock::now();
    floorSeconds += std::chrono::duration<double>(t1 - t0).count();
    const double eval = std::chrono::duration<double>(t2 - t1).count();
    evalSeconds += eval;
    state.SetIterationTime(eval);
  }
  const double n = static_cast<double>(state.iterations());
  gRatio = evalSeconds / floorSeconds;
  state.counters["file_bytes"] = static_cast<double>(f.file.size());
  state.counters["entries"] = static_cast<double>(f.entries.size());
  state.counters["floor_ms"] = floorSeconds / n * 1e3;
  state.counters["evaluate_ms"] = evalSeconds / n * 1e3;
  state.counters["ratio"] = gRatio;
}
BENCHMARK(BM_EvaluateCartridge)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("cartridge evaluate / floor: %.2f (target <= 1.50)\n", gRatio);
  return 0;
}
