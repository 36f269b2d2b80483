// Writing the state files' record shapes straight into their text, exactly
// as the general writer writes their JSON form (two-space indentation,
// members in table order, omitted when empty where the table says so, map
// keys in ascending byte order).
#include <charconv>

#include "platform/json.h"
#include "platform/json_record.h"
#include "platform/utf8.h"
#include "storage/state_codec.h"

namespace zul::storage {
namespace {

using platform::Time;

class writer {
 public:
  explicit writer(std::string* out) : out_(*out) { out_.clear(); }

  bool lossless() const { return lossless_; }

  // A record: "{", its members, each on its own line one level deeper, "}".
  template <class F>
  void record(int depth, F&& body) {
    out_ += '{';
    first_ = true;
    depth_ = depth + 1;
    body();
    newline(depth);
    out_ += '}';
  }

  // Starts the next member of the record being written.
  writer& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    newline(depth_);
    out_ += '"';
    out_ += name;  // member names are plain ASCII
    out_ += "\": ";
    return *this;
  }

  void value(std::string_view s) {
    if (lossless_ && !platform::IsValidUtf8(s)) lossless_ = false;
    platform::AppendJsonString(out_, s);
  }
  void value(int64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    out_.append(buf, end);
  }
  void value(bool b) { out_ += b ? "true" : "false"; }
  void value(Time t) {
    if (t == platform::kZeroTime) {
      value(platform::kZeroTimeText);
    } else {
      value(platform::FormatRFC3339(t));
    }
  }
  void value(const std::vector<std::string>& items) {
    list(items, [this](const std::string& s, int) { value(s); });
  }

  // A list of records or texts at the current member's depth.
  template <class T, class F>
  void list(const std::vector<T>& items, F&& item) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    const int depth = depth_;
    out_ += '[';
    bool first = true;
    for (const T& e : items) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      item(e, depth + 1);
    }
    depth_ = depth;
    first_ = false;
    newline(depth);
    out_ += ']';
  }

  // A map at the current member's depth; item writes one value at a depth.
  template <class V, class F>
  void map(const std::map<std::string, V>& m, F&& item) {
    if (m.empty()) {
      out_ += "{}";
      return;
    }
    const int depth = depth_;
    out_ += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      value(k);
      out_ += ": ";
      depth_ = depth + 1;
      item(v, depth + 1);
    }
    depth_ = depth;
    first_ = false;
    newline(depth);
    out_ += '}';
  }

  // Restores the member context after a nested record or container.
  void resume(int depth) {
    depth_ = depth;
    first_ = false;
  }

 private:
  void newline(int depth) {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  std::string& out_;
  bool first_ = true;
  int depth_ = 0;
  bool lossless_ = true;
};

void write(writer& w, const Object& o, int depth) {
  w.record(depth, [&] {
    w.key("hash").value(o.hash);
    w.key("name").value(o.name);
    w.key("title").value(o.title);
    if (!o.public_key.empty()) w.key("public_key").value(o.public_key);
    w.key("version").value(o.version);
    w.key("manifest_sha256").value(o.manifest_sha256);
    if (!o.previous_release.empty()) w.key("previous_release").value(o.previous_release);
    w.key("entrypoint").value(o.entrypoint);
    w.key("profile").value(o.profile);
    w.key("type").value(o.type);
    if (!o.peers.empty()) {
      w.key("peers").value(o.peers);
      w.resume(depth + 1);
    }
    w.key("verified").value(o.verified);
    w.key("size").value(o.size);
    if (!o.source.empty()) w.key("source").value(o.source);
    w.key("imported_at").value(o.imported_at);
  });
}

void write(writer& w, const Conflict& c, int depth) {
  w.record(depth, [&] {
    w.key("public_key").value(c.public_key);
    w.key("name").value(c.name);
    w.key("version").value(c.version);
    w.key("hash").value(c.hash);
    w.key("manifest_sha256").value(c.manifest_sha256);
    w.key("observed_at").value(c.observed_at);
  });
}

void write(writer& w, const Head& h, int depth) {
  w.record(depth, [&] {
    w.key("public_key").value(h.public_key);
    w.key("name").value(h.name);
    w.key("version").value(h.version);
    w.key("hash").value(h.hash);
    w.key("manifest_sha256").value(h.manifest_sha256);
    w.key("chain_state").value(h.chain_state);
  });
}

void write(writer& w, const Identity& id, int depth) {
  w.record(depth, [&] {
    w.key("public_key").value(id.public_key);
    w.key("trusted").value(id.trusted);
    w.key("first_seen").value(id.first_seen);
    w.key("last_seen").value(id.last_seen);
  });
}

void write(writer& w, const Binding& b, int depth) {
  w.record(depth, [&] {
    w.key("domain").value(b.domain);
    w.key("public_key").value(b.public_key);
    w.key("sequence").value(b.sequence);
    w.key("payload_hash").value(b.payload_hash);
    w.key("accepted_at").value(b.accepted_at);
    w.key("last_consulted").value(b.last_consulted);
  });
}

// A map of records as a member at depth 1 of a state file.
template <class V>
void recordMap(writer& w, const std::map<std::string, V>& m) {
  w.map(m, [&w](const V& v, int depth) { write(w, v, depth); });
  w.resume(1);
}

void textListMap(writer& w, const std::map<std::string, std::vector<std::string>>& m) {
  w.map(m, [&w](const std::vector<std::string>& list, int) { w.value(list); });
  w.resume(1);
}

template <class S, class F>
bool encode(std::string* out, F&& body) {
  writer w(out);
  w.record(0, [&] { body(w); });
  *out += '\n';
  return w.lossless();
}

}  // namespace

bool encodeState(const libraryState& s, std::string* out) {
  return encode<libraryState>(out, [&](writer& w) {
    w.key("format").value(s.format);
    w.key("objects");
    recordMap(w, s.objects);
    if (!s.conflicts.empty()) {
      w.key("conflicts");
      w.list(s.conflicts, [&w](const Conflict& c, int depth) { write(w, c, depth); });
      w.resume(1);
    }
  });
}

bool encodeState(const headState& s, std::string* out) {
  return encode<headState>(out, [&](writer& w) {
    w.key("format").value(s.format);
    w.key("heads");
    recordMap(w, s.heads);
  });
}

bool encodeState(const locationState& s, std::string* out) {
  return encode<locationState>(out, [&](writer& w) {
    w.key("format").value(s.format);
    w.key("bindings");
    recordMap(w, s.bindings);
    if (!s.hash_sources.empty()) textListMap(w.key("hash_sources"), s.hash_sources);
    if (!s.key_sources.empty()) textListMap(w.key("key_sources"), s.key_sources);
  });
}

bool encodeState(const identityState& s, std::string* out) {
  return encode<identityState>(out, [&](writer& w) {
    w.key("format").value(s.format);
    w.key("identities");
    recordMap(w, s.identities);
  });
}

}  // namespace zul::storage
