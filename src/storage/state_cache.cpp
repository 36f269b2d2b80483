#include "storage/state_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/utf8.h"

namespace zul::storage {
namespace {

using platform::PathFailure;

// A record's member in the catalogue's "objects" map: its key and its
// indented text, placed two levels deep.
std::string nested(const std::string& key, const Object& o) {
  const std::string text = platform::WriteJson(platform::ToJson(o), platform::JsonStyle::kIndented);
  std::string out;
  out.reserve(text.size() + key.size() + 256);
  platform::AppendJsonString(out, key);
  out += ": ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

bool validTexts(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!platform::IsValidUtf8(t)) return false;
  }
  return true;
}

bool losslessObject(const std::string& key, const Object& o) {
  if (!validTexts({key, o.hash, o.name, o.title, o.public_key, o.manifest_sha256, o.previous_release,
                   o.entrypoint, o.profile, o.type, o.source})) {
    return false;
  }
  for (const std::string& p : o.peers) {
    if (!platform::IsValidUtf8(p)) return false;
  }
  return true;
}

bool losslessConflicts(const std::vector<Conflict>& conflicts) {
  for (const Conflict& c : conflicts) {
    if (!validTexts({c.public_key, c.name, c.hash, c.manifest_sha256})) return false;
  }
  return true;
}

}  // namespace

void assignState(libraryState& dst, const libraryState& src) {
  dst.format = src.format;
  syncMap(dst.objects, src.objects);
  dst.objects_present = src.objects_present;
  if (!(dst.conflicts == src.conflicts)) dst.conflicts = src.conflicts;
}

void assignState(headState& dst, const headState& src) {
  dst.format = src.format;
  syncMap(dst.heads, src.heads);
  dst.heads_present = src.heads_present;
}

void assignState(locationState& dst, const locationState& src) {
  dst.format = src.format;
  syncMap(dst.bindings, src.bindings);
  dst.bindings_present = src.bindings_present;
  syncMap(dst.hash_sources, src.hash_sources);
  syncMap(dst.key_sources, src.key_sources);
}

void assignState(identityState& dst, const identityState& src) {
  dst.format = src.format;
  syncMap(dst.identities, src.identities);
  dst.identities_present = src.identities_present;
}

const std::string& catalogueEncoder::encode(const libraryState& state) {
  libraryState outline;
  outline.format = state.format;
  outline.objects_present = state.objects_present;
  outline.conflicts = state.conflicts;
  const std::string text = encodeStateJSON(outline);
  lossless_ = losslessConflicts(state.conflicts);
  static constexpr std::string_view kEmpty = "\n  \"objects\": {}";
  const size_t at = text.find(kEmpty);
  if (state.objects.empty() || at == std::string::npos) {
    records_.clear();
    out_ = state.objects.empty() ? text : encodeStateJSON(state);
    if (!state.objects.empty()) lossless_ = false;  // not the expected outline
    return out_;
  }

  // Brings records_ in line with the catalogue, re-encoding only records
  // that are new or changed.
  auto r = records_.begin();
  for (const auto& [hash, object] : state.objects) {
    while (r != records_.end() && r->first < hash) r = records_.erase(r);
    if (r == records_.end() || r->first != hash) {
      r = records_.emplace_hint(r, hash, record{object, nested(hash, object), losslessObject(hash, object)});
    } else if (!(r->second.object == object)) {
      r->second = record{object, nested(hash, object), losslessObject(hash, object)};
    }
    ++r;
  }
  records_.erase(r, records_.end());

  const size_t brace = at + kEmpty.size() - 2;
  out_.clear();
  out_.append(text, 0, brace);
  out_ += "{";
  bool first = true;
  for (const auto& entry : records_) {
    const record& rec = entry.second;
    lossless_ = lossless_ && rec.lossless;
    out_ += first ? "\n    " : ",\n    ";
    first = false;
    out_ += rec.text;
  }
  out_ += "\n  }";
  out_.append(text, brace + 2);
  return out_;
}

}  // namespace zul::storage
