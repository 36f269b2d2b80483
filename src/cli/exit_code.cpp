#include "cli/exit_code.h"

#include <string_view>

#include "resolver/error.h"

namespace zul::cli {

namespace {

constexpr std::string_view kNotAvailable[] = {"NOT_FOUND", "OFFLINE_MISS", "FILE_NOT_FOUND", "NO_KNOWN_SOURCE",
                                              "VERSION_UNAVAILABLE"};
constexpr std::string_view kRejected[] = {
    "INVALID_URI",       "INVALID_INDEX",    "INDEX_CONFLICT",     "INDEX_ROLLBACK",
    "BRANCH_CONFLICT",   "UNSIGNED_REMOTE",  "INVALID_MANIFEST",   "UNVERIFIED_CHAIN",
    "VERSION_CONFLICT",  "IDENTITY_MISMATCH", "DOMAIN_KEY_CHANGED", "OBJECT_HASH_MISMATCH"};

}  // namespace

std::span<const std::string_view> unavailableCodes() { return kNotAvailable; }
std::span<const std::string_view> rejectedCodes() { return kRejected; }

int resolverExitStatus(const std::string& code) {
  for (std::string_view c : kNotAvailable) {
    if (code == c) return 4;
  }
  for (std::string_view c : kRejected) {
    if (code == c) return 3;
  }
  return 1;
}

std::pair<int, bool> networkExitCode(const Error& err) {
  const auto* resolved = errors::As<resolver::Error>(err);
  if (!resolved) return {1, false};
  return {resolverExitStatus(resolved->code()), true};
}

}  // namespace zul::cli
