// Writing the state files' record shapes straight into their text, exactly
// as the general writer writes their JSON form (two-space indentation,
// members in table order, omitted when empty where the table says so, map
// keys in ascending byte order).
#include <array>
#include <charconv>

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/json_record.h"
#include "platform/utf8.h"
#include "storage/state_codec.h"

namespace zul::storage {
namespace {

using platform::Time;
using platform::TimeRep;

// Bytes written inside a JSON string as they are: printable ASCII and DEL,
// except the quote, the backslash and the three characters escaped for HTML.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; c++) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

// The escape of an ASCII byte that is not plain.
void appendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(u, sizeof u);
}

// A civil date from days since 1970-01-01 (proleptic Gregorian).
struct civilDate {
  int64_t year;
  unsigned month, day;
};

civilDate civilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (month <= 2), month, doy - (153 * mp + 2) / 5 + 1};
}

// Appends v in exactly width decimal digits.
void appendDigits(std::string& out, uint64_t v, int width) {
  char buf[20];
  for (int k = width - 1; k >= 0; k--, v /= 10) buf[k] = static_cast<char>('0' + v % 10);
  out.append(buf, static_cast<size_t>(width));
}

// How much text a streaming encode gathers before handing it on.
constexpr size_t kPiece = 256 * 1024;

class writer {
 public:
  // With a sink, the text is handed on in pieces as it grows (spill) and
  // *out holds one piece at most.
  explicit writer(std::string* out, const platform::ByteSink* sink = nullptr) : out_(*out), sink_(sink) {
    out_.clear();
  }

  bool lossless() const { return lossless_; }
  // The sink's first failure; nothing more is handed on after it.
  const Status& status() const { return status_; }

  // Hands the text gathered so far to the sink once it makes a piece
  // (always with all set); without a sink the text keeps growing.
  void spill(bool all = false) {
    if (sink_ == nullptr || !status_ || (!all && out_.size() < kPiece)) return;
    status_ = (*sink_)(out_);
    out_.clear();
  }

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

  // A JSON string as platform::AppendJsonString writes it, runs of plain
  // bytes copied at once; bytes that are not UTF-8 become U+FFFD, and then
  // the text no longer reads back as the record.
  void value(std::string_view s) {
    out_ += '"';
    size_t i = 0;
    while (i < s.size()) {
      size_t end = i;
      while (end < s.size() && kPlain[static_cast<unsigned char>(s[end])]) end++;
      out_.append(s.data() + i, end - i);
      if (end == s.size()) break;
      i = end;
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        appendEscape(out_, c);
        i++;
        continue;
      }
      size_t len;
      const int32_t r = platform::DecodeRune(s, i, &len);
      if (r < 0) {
        lossless_ = false;
        out_ += "\\ufffd";
      } else if (r == 0x2028 || r == 0x2029) {
        out_ += r == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out_.append(s.data() + i, len);
      }
      i += len;
    }
    out_ += '"';
  }
  void value(int64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    (void)ec;
    out_.append(buf, end);
  }
  void value(bool b) { out_ += b ? "true" : "false"; }
  // RFC 3339 in UTC as platform::FormatRFC3339 writes it (nine fractional
  // digits at most, no trailing zeros), without its formatting machinery;
  // a time outside the years 0000 to 9999 goes through it unchanged.
  void value(Time t) {
    if (t == platform::kZeroTime) return value(platform::kZeroTimeText);
    constexpr TimeRep kSecond = 1000000000;
    constexpr TimeRep kDay = kSecond * 86400;
    const TimeRep ns = t.time_since_epoch().count();
    TimeRep days = ns / kDay;
    TimeRep in_day = ns % kDay;
    if (in_day < 0) in_day += kDay, days -= 1;
    constexpr TimeRep kFarDays = TimeRep{1} << 40;
    if (days < -kFarDays || days > kFarDays) return value(platform::FormatRFC3339(t));
    const civilDate date = civilFromDays(static_cast<int64_t>(days));
    if (date.year < 0 || date.year > 9999) return value(platform::FormatRFC3339(t));
    const auto secs = static_cast<uint64_t>(in_day / kSecond);
    auto frac = static_cast<uint64_t>(in_day % kSecond);
    out_ += '"';
    appendDigits(out_, static_cast<uint64_t>(date.year), 4);
    out_ += '-';
    appendDigits(out_, date.month, 2);
    out_ += '-';
    appendDigits(out_, date.day, 2);
    out_ += 'T';
    appendDigits(out_, secs / 3600, 2);
    out_ += ':';
    appendDigits(out_, secs / 60 % 60, 2);
    out_ += ':';
    appendDigits(out_, secs % 60, 2);
    if (frac > 0) {
      int width = 9;
      for (; frac % 10 == 0; frac /= 10) width--;
      out_ += '.';
      appendDigits(out_, frac, width);
    }
    out_ += "Z\"";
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
      if (!status_) return;
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      item(e, depth + 1);
      spill();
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
      if (!status_) return;
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      value(k);
      out_ += ": ";
      depth_ = depth + 1;
      item(v, depth + 1);
      spill();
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
  const platform::ByteSink* sink_;
  Status status_;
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

// About the bytes a record takes in the file: the member names, indentation
// and punctuation, plus its texts. The text is written into one buffer of
// about the final size, rather than into one that grows by copying.
size_t sizeHint(const Object& o) {
  size_t n = 420 + o.hash.size() * 2 + o.name.size() + o.title.size() + o.public_key.size() +
             o.manifest_sha256.size() + o.previous_release.size() + o.entrypoint.size() + o.profile.size() +
             o.type.size() + o.source.size();
  for (const std::string& p : o.peers) n += p.size() + 12;
  return n;
}
size_t sizeHint(const Head& h) {
  return 320 + h.public_key.size() * 2 + h.name.size() * 2 + h.hash.size() + h.manifest_sha256.size();
}

template <class V>
size_t sizeHint(const std::map<std::string, V>& m) {
  size_t n = 64;
  for (const auto& [key, v] : m) n += sizeHint(v);
  return n;
}

template <class S, class F>
bool encode(std::string* out, size_t hint, F&& body) {
  writer w(out);
  out->reserve(hint);
  w.record(0, [&] { body(w); });
  *out += '\n';
  return w.lossless();
}

// The same text handed to sink piece by piece.
template <class S, class F>
Result<bool> encode(const platform::ByteSink& sink, F&& body) {
  std::string piece;
  piece.reserve(kPiece + 64 * 1024);
  writer w(&piece, &sink);
  w.record(0, [&] { body(w); });
  piece += '\n';
  w.spill(true);
  if (!w.status()) return Fail(w.status().error());
  return w.lossless();
}

}  // namespace

namespace {

void body(const libraryState& s, writer& w) {
  w.key("format").value(s.format);
  w.key("objects");
  recordMap(w, s.objects);
  if (!s.conflicts.empty()) {
    w.key("conflicts");
    w.list(s.conflicts, [&w](const Conflict& c, int depth) { write(w, c, depth); });
    w.resume(1);
  }
}

void body(const headState& s, writer& w) {
  w.key("format").value(s.format);
  w.key("heads");
  recordMap(w, s.heads);
}

void body(const locationState& s, writer& w) {
  w.key("format").value(s.format);
  w.key("bindings");
  recordMap(w, s.bindings);
  if (!s.hash_sources.empty()) textListMap(w.key("hash_sources"), s.hash_sources);
  if (!s.key_sources.empty()) textListMap(w.key("key_sources"), s.key_sources);
}

void body(const identityState& s, writer& w) {
  w.key("format").value(s.format);
  w.key("identities");
  recordMap(w, s.identities);
}

size_t hint(const libraryState& s) { return sizeHint(s.objects) + s.conflicts.size() * 512; }
size_t hint(const headState& s) { return sizeHint(s.heads); }
size_t hint(const locationState&) { return 0; }
size_t hint(const identityState&) { return 0; }

template <class S>
bool encodeWhole(const S& s, std::string* out) {
  return encode<S>(out, hint(s), [&](writer& w) { body(s, w); });
}

template <class S>
Result<bool> encodeStream(const S& s, const platform::ByteSink& sink) {
  return encode<S>(sink, [&](writer& w) { body(s, w); });
}

}  // namespace

bool encodeState(const libraryState& s, std::string* out) { return encodeWhole(s, out); }
bool encodeState(const headState& s, std::string* out) { return encodeWhole(s, out); }
bool encodeState(const locationState& s, std::string* out) { return encodeWhole(s, out); }
bool encodeState(const identityState& s, std::string* out) { return encodeWhole(s, out); }

Result<bool> encodeState(const libraryState& s, const platform::ByteSink& sink) { return encodeStream(s, sink); }
Result<bool> encodeState(const headState& s, const platform::ByteSink& sink) { return encodeStream(s, sink); }
Result<bool> encodeState(const locationState& s, const platform::ByteSink& sink) { return encodeStream(s, sink); }
Result<bool> encodeState(const identityState& s, const platform::ByteSink& sink) { return encodeStream(s, sink); }

}  // namespace zul::storage
