/*
 * Builds the catalogue, head, conflict, identity and binding records: their JSON shapes for the
 * general reader and writer, the publication key, the catalogue record of an evaluated cartridge,
 * updates to seen keys and a checked sum of object sizes. Each JsonForm table is a function-local
 * static, built once on the first call and shared afterwards. Its member order is the order
 * written, and the decoder tables in state_decode.cpp list the same names in the same order.
 */
#include "storage/records.h"

#include "platform/digest.h"

namespace zul::storage {

using platform::JsonRecord;
using platform::Member;
using platform::Omit;

const JsonRecord<Object>& Object::JsonForm() {
  static const JsonRecord<Object> form(
      "Object", {
                    Member("hash", &Object::hash),
                    Member("name", &Object::name),
                    Member("title", &Object::title),
                    Member("public_key", &Object::public_key, Omit::kWhenEmpty),
                    Member("version", &Object::version),
                    Member("manifest_sha256", &Object::manifest_sha256),
                    Member("previous_release", &Object::previous_release, Omit::kWhenEmpty),
                    Member("entrypoint", &Object::entrypoint),
                    Member("profile", &Object::profile),
                    Member("type", &Object::type),
                    Member("peers", &Object::peers, Omit::kWhenEmpty),
                    Member("verified", &Object::verified),
                    Member("size", &Object::size),
                    Member("source", &Object::source, Omit::kWhenEmpty),
                    Member("imported_at", &Object::imported_at),
                });
  return form;
}

const JsonRecord<Head>& Head::JsonForm() {
  static const JsonRecord<Head> form("Head", {
                                                 Member("public_key", &Head::public_key),
                                                 Member("name", &Head::name),
                                                 Member("version", &Head::version),
                                                 Member("hash", &Head::hash),
                                                 Member("manifest_sha256", &Head::manifest_sha256),
                                                 Member("chain_state", &Head::chain_state),
                                             });
  return form;
}

const JsonRecord<Conflict>& Conflict::JsonForm() {
  static const JsonRecord<Conflict> form("Conflict", {
                                                         Member("public_key", &Conflict::public_key),
                                                         Member("name", &Conflict::name),
                                                         Member("version", &Conflict::version),
                                                         Member("hash", &Conflict::hash),
                                                         Member("manifest_sha256", &Conflict::manifest_sha256),
                                                         Member("observed_at", &Conflict::observed_at),
                                                     });
  return form;
}

const JsonRecord<Identity>& Identity::JsonForm() {
  static const JsonRecord<Identity> form("Identity", {
                                                         Member("public_key", &Identity::public_key),
                                                         Member("trusted", &Identity::trusted),
                                                         Member("first_seen", &Identity::first_seen),
                                                         Member("last_seen", &Identity::last_seen),
                                                     });
  return form;
}

const JsonRecord<Binding>& Binding::JsonForm() {
  static const JsonRecord<Binding> form("Binding", {
                                                       Member("domain", &Binding::domain),
                                                       Member("public_key", &Binding::public_key),
                                                       Member("sequence", &Binding::sequence),
                                                       Member("payload_hash", &Binding::payload_hash),
                                                       Member("accepted_at", &Binding::accepted_at),
                                                       Member("last_consulted", &Binding::last_consulted),
                                                   });
  return form;
}

// Plain concatenation with no escaping: key "ab12" and name "game" give "ab12/game".
std::string publicationKey(std::string_view public_key, std::string_view name) {
  std::string key(public_key);
  key += '/';
  key.append(name);
  return key;
}

Object objectFromFacts(const CartridgeFacts& facts, std::string source, Time now) {
  Object o;
  o.hash = facts.hash;
  o.name = facts.name;
  o.title = facts.title;
  o.public_key = facts.public_key;
  o.version = facts.version;
  // The digest is taken over the canonical manifest text held in facts, not over the decoded
  // members.
  o.manifest_sha256 = platform::Sha256Hex(facts.canonical_manifest);
  // A missing or non-string previous_release leaves the field empty, so the writer omits it.
  if (const platform::Json* prev = facts.manifest.find("previous_release"); prev && prev->is_string()) {
    o.previous_release = prev->text();
  }
  o.entrypoint = facts.entrypoint;
  o.profile = facts.profile;
  o.type = facts.type;
  // Non-string elements are skipped: ["a", 3, "b"] gives peers {"a", "b"}. A missing or non-array
  // member leaves peers empty.
  if (const platform::Json* peers = facts.manifest.find("peers"); peers && peers->is_array()) {
    for (const platform::Json& p : peers->items()) {
      if (p.is_string()) o.peers.push_back(p.text());
    }
  }
  // verified reflects only that a key is present; nothing here checks a signature.
  o.verified = !facts.public_key.empty();
  o.size = facts.size;
  o.source = std::move(source);
  o.imported_at = now;
  return o;
}

void observeIdentity(std::map<std::string, Identity>& identities, const std::string& public_key, Time now) {
  // operator[] inserts a default Identity for an unseen key, so it starts with trusted false and
  // zero times.
  Identity& id = identities[public_key];
  id.public_key = public_key;
  // first_seen is set once; a later observation only moves last_seen.
  if (id.first_seen == platform::kZeroTime) id.first_seen = now;
  id.last_seen = now;
}

bool addSize(int64_t* total, int64_t size) {
  int64_t sum = 0;
  // __builtin_add_overflow returns true on overflow, and the sum is stored only when both checks
  // pass. With *total at INT64_MAX - 1 and size 5 it overflows, and *total stays unchanged.
  if (size < 0 || __builtin_add_overflow(*total, size, &sum)) return false;
  *total = sum;
  return true;
}

Result<int64_t> totalSize(const std::vector<Object>& objects) {
  int64_t total = 0;
  // An empty list gives 0; the first bad size ends the sum.
  for (const Object& o : objects) {
    if (!addSize(&total, o.size)) return Fail("invalid object sizes in the catalogue");
  }
  return total;
}

}  // namespace zul::storage
