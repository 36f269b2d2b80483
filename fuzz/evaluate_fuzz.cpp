// Evaluation and Parse of whole cartridges. The report is consistent with
// itself (state, validity, error and checks agree), and Parse accepts
// exactly what evaluation calls valid. The seeds are signed with the key of
// seed "kkkk...", which is trusted here so that TRUSTED is reachable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evaluation/cartridge.h"
#include "evaluation/evaluate.h"
#include "crc_repair.h"

using namespace zul;
using namespace zul::evaluation;

namespace {

const std::vector<std::string>& trusted() {
  static const std::vector<std::string> keys = {"ed25519:QMQKKGLX3DBYZKFESJ6GODPVQIPEJF3BSRPBL2PPWJVBKCOSGDVA"};
  return keys;
}

bool isValidState(const std::string& s) { return s == kStateUnsigned || s == kStateVerified || s == kStateTrusted; }

// The checks appear in their fixed order, each at most once; only the last
// may have failed, and a failure carries the report's code.
void checkReport(const Report& r) {
  static const char* const kOrder[] = {"structure", "zip", "manifest", "integrity", "signature", "trust"};
  if (r.valid != isValidState(r.state)) __builtin_trap();
  if (r.checks.empty()) __builtin_trap();
  size_t next = 0;
  for (size_t i = 0; i < r.checks.size(); i++) {
    const Check& c = r.checks[i];
    while (next < std::size(kOrder) && c.name != kOrder[next]) next++;
    if (next == std::size(kOrder)) __builtin_trap();
    next++;
    const bool last = i + 1 == r.checks.size();
    if (c.status == kFailed && (!last || c.code != r.error)) __builtin_trap();
  }
  const bool failed = r.checks.back().status == kFailed;
  if (failed == r.error.empty() || failed == r.detail.empty()) __builtin_trap();
  if (failed && r.error == "IO_ERROR") __builtin_trap();  // no I/O and a live context
  if (r.valid != (!failed || r.checks.back().name == std::string("trust"))) __builtin_trap();
  if (r.valid && !r.manifest) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Report plain = Validate(input);
  checkReport(plain);
  const Report withKeys = Verify(input, trusted());
  checkReport(withKeys);
  // Trusted keys can only raise VERIFIED to TRUSTED or add a trust failure.
  if (withKeys.valid != plain.valid) __builtin_trap();
  if (plain.state != kStateVerified && withKeys.state != plain.state) __builtin_trap();

  const Result<Cartridge> parsed = Parse(input);
  if (parsed.has_value() != plain.valid) __builtin_trap();
  if (!parsed) return 0;
  if (parsed->original != input || parsed->report.state != plain.state) __builtin_trap();
  if (parsed->report.files != static_cast<int64_t>(parsed->files.size()) + 1 +
                                  (parsed->manifest.public_key.empty() ? 0 : 1)) {
    __builtin_trap();
  }
  return 0;
}

// Three mutations in four get their chunk and stored-entry CRCs repaired.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 4 != 0) zul::fuzz::RepairPNG(data, size, true);
  return size;
}
