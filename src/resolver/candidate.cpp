// Downloading a candidate and storing it through the library's import.
#include <optional>
#include <string_view>

#include "resolver/resolver.h"

namespace zul::resolver {
namespace {

// The warning of a disposition that lets the resolution continue, or the
// error of one that ends it (the object stays stored as evidence).
struct DispositionOutcome {
  std::string_view disposition;
  std::optional<Code> code;  // none: continue
  std::string_view text;  // the warning, or the error's detail
};

const DispositionOutcome kDispositions[] = {
    {storage::kAcceptedHead, std::nullopt, ""},
    {storage::kIdempotent, std::nullopt, ""},
    {storage::kEvidenceOnly, std::nullopt, ""},
    {storage::kRollback, std::nullopt, "older edition archived without reducing the accepted head"},
    {storage::kEquivalentEdition, std::nullopt, "equivalent edition archived without replacing the selected head"},
    {storage::kBranchConflict, Code::kBranchConflict, "candidate does not descend from the accepted head"},
    {storage::kUnverifiedChain, Code::kUnverifiedChain,
     "predecessor is unavailable or non-contiguous; explicit confirmation is required"},
    {storage::kVersionConflict, Code::kVersionConflict, "signed manifest conflicts with the accepted edition"},
};

const DispositionOutcome* findDisposition(const std::string& disposition) {
  for (const DispositionOutcome& d : kDispositions) {
    if (d.disposition == disposition) return &d;
  }
  return nullptr;
}

// Failures after which the last validated local copy may stand in.
bool allowsFallback(Code code) {
  return code == Code::kNetworkError || code == Code::kTLSError || code == Code::kTimeout;
}

}  // namespace

std::optional<Outcome> Resolver::fallback(const uri::URI& address, const zul::Error& failure,
                                          const std::string& warning) const {
  if (!allowsFallback(CodeOf(failure))) return std::nullopt;
  Local answer = local(address);
  if (!answer || !*answer) return std::nullopt;
  Result r = std::move(**answer);
  r.warning = warning;
  return Outcome::Ok(std::move(r));
}

Outcome Resolver::fetchCandidate(const platform::Context& ctx, const uri::URI& address,
                                 const std::shared_ptr<const publishing::Index>& index, const std::string& url,
                                 const publishing::Entry& entry, Options options) const {
  if (address.version == 0) {
    // An index that lags behind the local head does not take it back.
    Local answer = local(address);
    if (answer && *answer && (*answer)->head.version > entry.version) {
      Result r = std::move(**answer);
      r.warning = fmt::format("accepted index sequence {} announces older edition {}; local head remains {}",
                              index->payload.sequence, entry.version, r.head.version);
      return Outcome::Ok(std::move(r));
    }
  }
  auto response = transport_->Get(ctx, url, kCartridgeBudget);
  if (!response) {
    if (auto local = fallback(address, response.error(),
                              "network failure; serving the last validated local copy, not an update success")) {
      return std::move(*local);
    }
    return Outcome::Fail(wrap(response.error()));
  }
  storage::ImportOptions import;
  import.remote = true;
  import.expected_hash = entry.sha256;
  import.expected_key = index->payload.public_key;
  import.expected_name = entry.name;
  import.expected_version = entry.version;
  import.accept_unverified_chain = options.accept_unverified_chain;
  import.evidence_only = options.evidence_only;
  Outcome stored = store(ctx, address, response->body, url, import);
  if (stored.result) stored.result->index = index;
  return stored;
}

Outcome Resolver::store(const platform::Context& ctx, const uri::URI& address, const std::string& bytes,
                        const std::string& location, const storage::ImportOptions& options) const {
  auto imported = library_->Import(ctx, bytes, options);
  if (!imported) return Outcome::Fail(wrap(imported.error()));
  Result record;
  record.uri = address;
  record.object = imported->object;
  record.head = imported->head;
  record.location = location;
  record.disposition = imported->disposition;

  std::string warning;
  if (const DispositionOutcome* d = findDisposition(imported->disposition)) {
    if (d->code) {
      return Outcome::Fail(errorf(*d->code, "{}", d->text), std::move(record));
    }
    warning = d->text;
  }
  if (auto added = library_->AddHashSource(imported->object.hash, location); !added) {
    return Outcome::Fail(added.error(), std::move(record));
  }
  Result r;
  if (address.file.empty()) {
    // The import has just validated these bytes, entry point included, so
    // the answer comes from its record rather than from reading the object
    // back and evaluating it again.
    if (!identityMatches(address, imported->object)) {
      return Outcome::Fail(failure(Code::kIdentityMismatch), std::move(record));
    }
    r.uri = address;
    r.object = imported->object;
  } else {
    // Only the stored inventory tells whether the named file is there.
    Local answer = localHash(address, imported->object.hash);
    if (!answer) return Outcome::Fail(answer.error(), std::move(record));
    if (!*answer) return Outcome::Fail(failure(Code::kNotFound), std::move(record));
    r = std::move(**answer);
  }
  r.location = location;
  r.from_cache = false;
  r.head = imported->head;
  r.disposition = imported->disposition;
  r.warning = warning;
  return Outcome::Ok(std::move(r));
}

}  // namespace zul::resolver
