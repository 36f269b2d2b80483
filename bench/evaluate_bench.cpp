// evaluate of a near-2 MiB signed cartridge (a large noisy cover and a
// deflated payload of many text files), against the floor: the work the
// format cannot avoid on the same bytes. The floor hashes the file, the
// payload, the cover and every resource with SHA-256, computes CRC-32 over
// every chunk and every expanded entry, inflates the image stream and every
// entry once, and verifies one Ed25519 signature with OpenSSL.
// Target: evaluate / floor <= 1.5.
#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "cartridge_floor.h"
#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "evaluation/cartridge.h"
#include "evaluation/evaluate.h"
#include "evaluation/validation_error.h"

namespace {

using namespace zul::bench;

// The manifest's 16 KiB limit caps the inventory at about this many files.
constexpr int kFiles = 170;

struct Fixture {
  Layout layout;
  std::string message;     // the signed message: domain and manifest
  std::string signature;   // signature.sig
  std::string public_key;  // the raw 32 bytes
  std::string key_id;
};

// Packs the largest cartridge under 2 MiB: text files shrink until it fits.
std::string packLargest(const std::string& cover, const std::string& private_key) {
  const std::string manifest =
      R"({"format":1,"protocol":"zul/1","name":"bench","title":"Bench","profile":"text",)"
      R"("type":"article","version":1,"entrypoint":"p/0.md"})";
  for (size_t size = 20000; size >= 1000; size -= 250) {
    uint32_t seed = 11;
    std::vector<zul::evaluation::Resource> files;
    for (int i = 0; i < kFiles; i++) files.push_back({"p/" + std::to_string(i) + ".md", words(seed, size)});
    auto out = zul::evaluation::Pack(cover, manifest, files, private_key, zul::evaluation::kDeflate);
    if (out) return *out;
    if (zul::evaluation::errorCode(out.error()) != "LIMIT_EXCEEDED") die(out.error().message());
  }
  die("no cartridge fits");
}

const Fixture& get() {
  static const Fixture* f = [] {
    auto* f = new Fixture;
    const auto key = zul::identity::KeyFromSeed(std::string(32, 'b'));
    if (!key) die("cannot make key");
    Layout& l = f->layout;
    l.file = packLargest(noisyCover(700, 7), key->private_key);
    const auto png = zul::cartridge::ParsePNG(l.file);
    if (!png) die(png.error().message());
    l.payload = png->zip;
    l.cover = png->Cover();
    mapLayout(l, 700, 700);
    const auto entries = zul::cartridge::ParseZIP(l.payload);
    if (!entries) die(entries.error().message());
    const auto message = zul::identity::SignedDocument(zul::identity::kManifestDomain, entries->front().data);
    if (!message) die(message.error().message());
    f->message = *message;
    f->signature = entries->back().data;
    f->public_key = key->private_key.substr(32);
    f->key_id = key->key_id;
    return f;
  }();
  return *f;
}

void verifyOpenSSL(const Fixture& f) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(f.public_key.data()), f.public_key.size()),
      &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(f.signature.data()), f.signature.size(),
                       reinterpret_cast<const unsigned char*>(f.message.data()), f.message.size()) != 1) {
    die("floor verification failed");
  }
}

double gRatio = 0;

void BM_EvaluateCartridge(benchmark::State& state) {
  const Fixture& f = get();
  std::vector<uint8_t> scratch(f.layout.image_bytes + zul::cartridge::kMaxFileBytes);
  gRatio = timeAgainstFloor(
      state, "evaluate",
      [&] {
        containerFloor(f.layout, scratch,
                       [](std::string_view expanded) { benchmark::DoNotOptimize(zul::platform::Sha256(expanded)); });
        verifyOpenSSL(f);
        benchmark::ClobberMemory();
      },
      [&] {
        const zul::evaluation::Report r = zul::evaluation::Verify(f.layout.file, {f.key_id});
        if (r.state != zul::evaluation::kStateTrusted) die("evaluation: " + r.state + " " + r.detail);
        benchmark::DoNotOptimize(r.files);
      });
  state.counters["file_bytes"] = static_cast<double>(f.layout.file.size());
  state.counters["entries"] = static_cast<double>(f.layout.entries.size());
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
