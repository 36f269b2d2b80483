// Remote resolution: hash sources, hosting indexes of a domain, and the
// indexes of every domain bound to a key.
#include <algorithm>

#include "resolver/resolver.h"
#include "transport/error.h"

namespace zul::resolver {
namespace {

// A key address consults at most this many of its domains.
constexpr size_t kMaxKeySources = 8;

// Keeps each matching entry with the index it came from, so after the entries of several domains
// are sorted together the candidate URL (built from that index's own domain) and the index handed
// to fetchCandidate still belong to the entry.
struct IndexedEntry {
  publishing::Entry entry;
  std::shared_ptr<const publishing::Index> index;
};

// Whether a first association with the presented key is accepted: for
// exactly the reviewed key when one was named, else by the flag.
bool acceptsFirstUse(const Options& options, const std::string& presented) {
  // A named key overrides the flag: with tofu_key "ed25519:A" and a presented "ed25519:B" this is
  // false even when accept_tofu is set.
  if (!options.tofu_key.empty()) return options.tofu_key == presented;
  return options.accept_tofu;
}

// A refused association as a resolver error; a first use that needs
// acceptance carries what was presented.
zul::Error refusal(const zul::Error& err, const storage::Binding& presented) {
  // Only a TOFU_REQUIRED refusal is rebuilt as FirstUseRequired, keeping the wrapped detail and
  // adding the four presented fields; any other code is returned as wrapped.
  zul::Error wrapped = wrap(err);
  if (CodeOf(wrapped) != Code::kTofuRequired) return wrapped;
  return errors::Make<FirstUseRequired>(errors::As<Error>(wrapped)->detail(),
                                        FirstUseReview{presented.domain, presented.public_key,
                                                       presented.sequence, presented.payload_hash});
}

// An HTTP 404 or 410 means this source no longer has the object, so a hash resolution may go on to
// the next source.
bool isGone(const zul::Error& err) {
  const int status = transport::StatusCode(err);
  return status == 404 || status == 410;
}

}  // namespace

Outcome Resolver::resolveHash(const platform::Context& ctx, const uri::URI& address, Options options) const {
  auto found = library_->SourcesForHash(address.identity);
  if (!found) return Outcome::Fail(found.error());
  const std::vector<std::string>& sources = *found;
  if (sources.empty()) return Outcome::Fail(errorf(Code::kNoKnownSource, "a hash contains no network location"));
  storage::ImportOptions import;
  import.remote = true;
  import.expected_hash = address.identity;
  import.accept_unverified_chain = options.accept_unverified_chain;
  // Holds the most recent 404/410, so when every source is gone the failure is the last source's.
  zul::Error last;
  for (const std::string& url : sources) {
    // The library is checked again before each download, so an object present by then is answered
    // without a request.
    Local answer = localHash(address, address.identity);
    if (!answer) return Outcome::Fail(answer.error());
    if (*answer) return Outcome::Ok(std::move(**answer));
    auto response = transport_->Get(ctx, url, kCartridgeBudget);
    // The first download that arrives is stored and its outcome returned, whether the import
    // succeeds or not; later sources are not tried.
    if (response) return store(ctx, address, response->body, url, import);
    // Any failure other than gone stops the loop at once.
    if (!isGone(response.error())) return Outcome::Fail(wrap(response.error()));
    last = response.error();
  }
  return Outcome::Fail(wrap(last));
}

Resolver::IndexOutcome Resolver::fetchIndex(const platform::Context& ctx, const std::string& domain,
                                            Options options) const {
  const std::string url = indexURL(domain);
  auto response = transport_->Get(ctx, url, kIndexBudget);
  // Transport and parse failures carry no index; only a refused binding below returns the parsed
  // index.
  if (!response) return {nullptr, Outcome::Fail(wrap(response.error())), std::nullopt};
  auto parsed = publishing::ParseIndex(response->body, domain);
  if (!parsed) return {nullptr, Outcome::Fail(errorf(Code::kInvalidIndex, "{}", parsed.error().message())), std::nullopt};
  auto index = std::make_shared<const publishing::Index>(std::move(*parsed));
  storage::Binding binding;
  binding.domain = domain;
  binding.public_key = index->payload.public_key;
  binding.sequence = index->payload.sequence;
  binding.payload_hash = index->payload_hash;
  // The binding before a key change that may be accepted, so that the
  // caller can say which binding moved.
  std::optional<storage::Binding> before;
  // The current binding is read only when a key change may be accepted, since only then can a
  // binding move.
  if (options.accept_key_change) {
    auto bound = library_->Binding(domain);
    if (!bound) return {index, Outcome::Fail(bound.error()), std::nullopt};
    before = std::move(*bound);
  }
  if (auto accepted = library_->AcceptBinding(acceptsFirstUse(options, binding.public_key),
                                              options.accept_key_change, binding);
      !accepted) {
    // The partial result lets the caller show what was refused.
    Result partial;
    partial.index = index;
    partial.location = url;
    return {index, Outcome::Fail(refusal(accepted.error(), binding), std::move(partial)), std::nullopt};
  }
  // Success carries an empty Result; callers read the index and moved fields.
  IndexOutcome out{index, Outcome::Ok(Result()), std::nullopt};
  // A first association has no earlier binding and so reports no move; a move needs an earlier
  // binding with another key.
  if (before && before->public_key != binding.public_key) {
    out.moved = MovedBinding{domain, before->public_key, binding.public_key};
  }
  return out;
}

Outcome Resolver::resolveDomain(const platform::Context& ctx, const uri::URI& address, Options options) const {
  IndexOutcome consulted = fetchIndex(ctx, address.identity, options);
  Outcome out = resolveDomainIndex(ctx, address, consulted, options);
  // Appended after the resolution, so the move is reported even when it failed.
  if (consulted.moved) out.moved.push_back(*consulted.moved);
  return out;
}

Outcome Resolver::resolveDomainIndex(const platform::Context& ctx, const uri::URI& address,
                                     IndexOutcome& consulted, Options options) const {
  if (!consulted.failure.ok()) {
    // fallback decides whether this failure allows the last validated local copy; if not, the
    // consultation's own failure, with any partial result, is returned.
    if (auto local = fallback(address, consulted.failure.error,
                              "index consultation failed; serving the last validated local copy, not an update success")) {
      return std::move(*local);
    }
    return std::move(consulted.failure);
  }
  const auto& entries = consulted.index->payload.cartridges;
  // The first entry with the name decides; with no version in the address, whatever edition the
  // index lists is fetched.
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const publishing::Entry& e) { return e.name == address.name; });
  if (entry == entries.end()) {
    return Outcome::Fail(errorf(Code::kNotFound, "publication name is absent from the accepted index"));
  }
  if (address.version != 0 && entry->version != address.version) {
    return Outcome::Fail(
        errorf(Code::kVersionUnavailable, "accepted index does not contain edition {}", address.version));
  }
  return fetchCandidate(ctx, address, consulted.index, "https://" + address.identity + entry->url, *entry,
                        options);
}

Outcome Resolver::resolveKey(const platform::Context& ctx, const uri::URI& address, Options options) const {
  const std::string key = "ed25519:" + address.identity;
  auto bound = library_->SourcesForKey(key);
  if (!bound) return Outcome::Fail(bound.error());
  std::vector<std::string> domains = std::move(*bound);
  if (domains.empty()) {
    return Outcome::Fail(errorf(Code::kNoKnownSource, "no accepted index is associated with this key"));
  }
  // Only the first eight domains, in the library's order, are consulted.
  if (domains.size() > kMaxKeySources) domains.resize(kMaxKeySources);

  std::vector<MovedBinding> moved;
  Outcome out = resolveKeySources(ctx, address, domains, options, &moved);
  // Moves from the index consultations go before any the outcome already carries.
  out.moved.insert(out.moved.begin(), moved.begin(), moved.end());
  return out;
}

Outcome Resolver::resolveKeySources(const platform::Context& ctx, const uri::URI& address,
                                    const std::vector<std::string>& domains, Options options,
                                    std::vector<MovedBinding>* moved) const {
  const std::string key = "ed25519:" + address.identity;
  std::vector<IndexedEntry> collected;
  zul::Error remembered;
  for (const std::string& domain : domains) {
    IndexOutcome consulted = fetchIndex(ctx, domain, options);
    if (consulted.moved) moved->push_back(*consulted.moved);
    if (!consulted.failure.ok()) {
      // Only the last failure is kept, and it is reported only when no domain listed a matching
      // entry.
      remembered = consulted.failure.error;
      continue;
    }
    for (const publishing::Entry& e : consulted.index->payload.cartridges) {
      if (e.name != address.name) continue;
      if (address.version != 0 && e.version != address.version) continue;
      collected.push_back({e, consulted.index});
    }
  }
  if (collected.empty()) {
    if (remembered) return Outcome::Fail(remembered);
    return Outcome::Fail(failure(address.version != 0 ? Code::kVersionUnavailable : Code::kNotFound));
  }
  // Ascending by version and stable, so the last entry is the highest edition and, among equal
  // editions, the one from the latest domain in order. Example: A(v3,h1), B(v3,h1), C(v2) sort to
  // C, A, B; top is A, B; they agree, so only B is fetched.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const IndexedEntry& a, const IndexedEntry& b) { return a.entry.version < b.entry.version; });
  const IndexedEntry& last = collected.back();
  auto candidateURL = [](const IndexedEntry& e) { return "https://" + e.index->payload.domain + e.entry.url; };
  std::vector<const IndexedEntry*> top;
  for (const IndexedEntry& e : collected) {
    if (e.entry.version == last.entry.version) top.push_back(&e);
  }
  const bool diverge = std::any_of(top.begin(), top.end(),
                                   [&](const IndexedEntry* e) { return e->entry.sha256 != last.entry.sha256; });
  if (!diverge) return fetchCandidate(ctx, address, last.index, candidateURL(last), last.entry, options);

  // The sources disagree on the top edition's file: store every candidate as
  // evidence first, then compare their canonical manifests, and only then
  // choose a head when there was none.
  Options evidence = options;
  auto head = library_->Head(key, address.name);
  if (!head) return Outcome::Fail(head.error());
  // With no head yet, candidates are stored without choosing one; with a head, the caller's flag
  // stands.
  evidence.evidence_only = *head ? options.evidence_only : true;
  Outcome current;
  std::string first_manifest;
  for (const IndexedEntry* e : top) {
    current = fetchCandidate(ctx, address, e->index, candidateURL(*e), e->entry, evidence);
    // The first candidate that fails ends the comparison with its outcome.
    if (!current.ok()) return current;
    if (e == top.front()) first_manifest = current.result->object.manifest_sha256;
    // Every candidate is compared with the manifest of the first in top; a mismatch returns the
    // conflict with the differing candidate's record as evidence.
    if (current.result->object.manifest_sha256 != first_manifest) {
      return Outcome::Fail(errorf(Code::kVersionConflict, "canonical manifests differ across accepted sources"),
                           std::move(current.result));
    }
  }
  if (evidence.evidence_only) {
    // The head is chosen from the last candidate's hash, which the loop has shown to share the
    // first one's manifest.
    auto head = library_->ChooseHead(key, address.name, current.result->object.hash);
    if (!head) return Outcome::Fail(wrap(head.error()), std::move(current.result));
    current.result->head = *head;
    current.result->disposition = std::string(storage::kAcceptedHead);
  }
  return current;
}

}  // namespace zul::resolver
