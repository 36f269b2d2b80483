// VerifyDocument on a 1 KiB manifest against OpenSSL's own Ed25519
// verification of the same signed message, measured in the same run. The
// target is a ratio of at most 3: our verification also canonicalizes the
// document, decodes R and checks that the key lies in the prime-order
// subgroup.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "identity/key_id.h"
#include "identity/signed_document.h"

namespace {

using zul::identity::KeyPair;

// Everything both verifiers need, built once by Get so that no key, message or signature work is
// timed.
struct Fixture {
  KeyPair key;
  std::string manifest;
  std::string message;  // domain and canonical form
  std::string signature;
  // Made once in Get and shared by every OpensslVerify call, so building the key stays out of the
  // timed floor.
  EVP_PKEY* pkey = nullptr;
};

// Appends file entries until the list reaches at least 850 bytes, then wraps them in the header
// fields, giving a manifest of about 1 KiB. The last entry may carry the list past 850.
std::string Manifest() {
  std::string files;
  for (int i = 0; files.size() < 850; ++i) {
    // The separator goes only between entries; the first entry follows the "[\n    " in the outer
    // template.
    if (i > 0) files += ",\n    ";
    files +=
        "{\"path\": \"pages/chapter-" + std::to_string(i) +
        ".md\", \"sha256\": \"sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\"}";
  }
  std::string m =
      "{\n  \"zul\": \"zul/1\",\n  \"name\": \"field-notes\",\n  \"version\": 3,\n"
      "  \"title\": \"Field notes from the lighthouse\",\n  \"entry\": \"index.md\",\n"
      "  \"files\": [\n    " +
      files + "\n  ]\n}\n";
  return m;
}

const Fixture& Get() {
  static const Fixture f = [] {
    Fixture f;
    f.key = *zul::identity::GenerateKey();
    f.manifest = Manifest();
    // OpenSSL is handed this prebuilt message, while ZulVerify gets the raw manifest, so building
    // the message counts only against ours.
    f.message = *zul::identity::SignedDocument(zul::identity::kManifestDomain, f.manifest);
    f.signature = *zul::identity::SignDocument(f.key.private_key, zul::identity::kManifestDomain, f.manifest);
    // The OpenSSL key is made from the 32 bytes that start at offset 32 of private_key.
    f.pkey = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(f.key.private_key.data() + 32), 32);
    return f;
  }();
  return f;
}

bool ZulVerify(const Fixture& f) {
  return static_cast<bool>(
      zul::identity::VerifyDocument(f.key.key_id, zul::identity::kManifestDomain, f.manifest, f.signature));
}

bool OpensslVerify(const Fixture& f) {
  // A fresh digest context per call, freed on return. The shared pkey is only borrowed.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, f.pkey) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(f.signature.data()),
                          f.signature.size(), reinterpret_cast<const unsigned char*>(f.message.data()),
                          f.message.size()) == 1;
}

double g_ratio = 0;

void BM_VerifyDocument(benchmark::State& state) {
  const Fixture& f = Get();
  // DoNotOptimize keeps the result in use, so the call cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(ZulVerify(f));
  state.counters["manifest_bytes"] = static_cast<double>(f.manifest.size());
}

void BM_OpensslVerify(benchmark::State& state) {
  const Fixture& f = Get();
  for (auto _ : state) benchmark::DoNotOptimize(OpensslVerify(f));
}

// Both verifications interleaved, so that both see the same machine load.
void BM_VerifyRatio(benchmark::State& state) {
  const Fixture& f = Get();
  // Checked before timing: a ratio built from failing verifications, which may return early, would
  // be meaningless.
  if (!ZulVerify(f) || !OpensslVerify(f)) {
    state.SkipWithError("the fixture signature does not verify");
    return;
  }
  using Clock = std::chrono::steady_clock;
  // Each side is summed over all iterations and divided by the iteration count only at the end.
  Clock::duration ours{}, floor{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(ZulVerify(f));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(OpensslVerify(f));
    const auto t2 = Clock::now();
    ours += t1 - t0;
    floor += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double ours_us = std::chrono::duration<double, std::micro>(ours).count() / n;
  const double floor_us = std::chrono::duration<double, std::micro>(floor).count() / n;
  // main prints this after the run. It stays 0 if this benchmark is filtered out or skipped.
  g_ratio = ours_us / floor_us;
  state.counters["zul_us"] = ours_us;
  state.counters["openssl_us"] = floor_us;
  state.counters["ratio"] = g_ratio;
  // Reported only: nothing here fails when the ratio is over 3.
  state.counters["target"] = 3.0;
}

BENCHMARK(BM_VerifyDocument);
BENCHMARK(BM_OpensslVerify);
BENCHMARK(BM_VerifyRatio);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("VerifyDocument / OpenSSL Ed25519 verify: %.2fx (target <= 3x)\n", g_ratio);
  return 0;
}
