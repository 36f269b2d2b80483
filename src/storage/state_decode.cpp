// Binding the state files' record shapes straight from their text.
//
// The first binding error (a wrong type, an unknown member, a bad time) is
// kept while the rest of the value is still read for its syntax only: a
// syntax error anywhere in the value comes before a binding error, as with
// the general reader, which parses the whole value before binding it.
#include <fmt/format.h>

#include <array>

#include "platform/json_decode.h"
#include "platform/json_scanner.h"
#include "platform/quote.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"

namespace zul::storage {
namespace {

using platform::Json;
using platform::JsonScanner;
using platform::Time;

// Where a value is read, for type errors: the innermost record's name and
// the dotted member path (prefix, then name), built only for an error.
struct place {
  std::string_view record;
  std::string_view prefix;
  std::string_view name;

  std::string path() const {
    if (prefix.empty()) return std::string(name);
    return fmt::format("{}.{}", prefix, name);
  }
};

class reader;

// One member of a record: its name and how its value is read.
template <class R>
struct field {
  std::string_view name;
  Status (*read)(reader&, R&, const place&, int depth);
};

// The record shapes: a name for type errors and the member table. Only the
// specialisations below have them.
template <class R>
struct form {};

// How far a decode moves between two reports of its progress.
constexpr size_t kReportEvery = 1 << 20;

class reader {
 public:
  // keep false: every map entry is read and checked, then dropped.
  explicit reader(std::string_view text, const DecodeProgress& progress = {}, bool keep = true)
      : text_(text), sc_(text), progress_(progress), keep_(keep) {}

  template <class R>
  Status document(R* out) {
    sc_.skipSpace();
    if (sc_.atEnd()) return Fail("EOF");
    if (sc_.peek() == '{') {
      ZUL_RETURN_IF_ERROR(members(out, "", 0));
    } else {
      ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(0));
      if (!v.is_null()) {
        return Fail(fmt::format("json: cannot unmarshal {} into value of type {}", platform::JsonKindName(v),
                                form<R>::kName));
      }
    }
    if (failed_) return Fail(bind_);
    return ensureJSONEOF(text_.substr(sc_.pos()));
  }

  bool failed() const { return failed_; }

  Status read(std::string* out, const place& at, int depth) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (!failed_ && sc_.peek() == '"') {
      ZUL_ASSIGN_OR_RETURN(*out, sc_.string());
      return {};
    }
    return other(at, depth, "string");
  }

  Status read(int64_t* out, const place& at, int depth) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (failed_) return skip(depth);
    ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(depth));
    if (v.is_null()) return {};
    auto n = v.as_int();
    if (!n) return fail(platform::UnmarshalTypeError(v, at.record, at.path(), "int64"));
    *out = *n;
    return {};
  }

  Status read(bool* out, const place& at, int depth) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (failed_) return skip(depth);
    ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(depth));
    if (v.is_null()) return {};
    if (!v.is_bool()) return fail(platform::UnmarshalTypeError(v, at.record, at.path(), "bool"));
    *out = v.as_bool();
    return {};
  }

  Status read(Time* out, const place& at, int depth) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (!failed_ && sc_.peek() == '"') {
      ZUL_ASSIGN_OR_RETURN(std::string text, sc_.string());
      if (text == platform::kZeroTimeText) {
        *out = platform::kZeroTime;
        return {};
      }
      auto t = platform::ParseRFC3339(text);
      if (!t) return fail(t.error());
      *out = *t;
      return {};
    }
    return other(at, depth, "time");
  }

  // A record inside another: null leaves it as it is.
  template <class R>
  Status read(R* out, const place& at, int depth)
    requires requires { form<R>::kName; }
  {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (!failed_ && sc_.peek() == '{') {
      const std::string prefix = at.path();
      return members(out, prefix, depth);
    }
    return other(at, depth, form<R>::kName);
  }

  // A list: null empties it; each element is read into a fresh value and the
  // list is replaced as a whole.
  template <class T>
  Status read(std::vector<T>* out, const place& at, int depth) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (failed_) return skip(depth);
    if (sc_.peek() != '[') return emptiedByNull(out, at, depth, "[]" + typeName<T>());
    bool empty = false;
    ZUL_RETURN_IF_ERROR(sc_.openArray(&empty));
    std::vector<T> items;
    while (!empty) {
      T item{};
      ZUL_RETURN_IF_ERROR(read(&item, at, depth + 1));
      if (!failed_) items.push_back(std::move(item));
      ZUL_ASSIGN_OR_RETURN(bool more, sc_.elementEnd());
      empty = !more;
      report();
    }
    if (!failed_) *out = std::move(items);
    return {};
  }

  // A map: null empties it; an object adds its members, each read into a
  // fresh value, so a later duplicate key wins. *was_null (when given) tells
  // whether the value was null.
  template <class V>
  Status read(std::map<std::string, V>* out, const place& at, int depth, bool* was_null = nullptr) {
    ZUL_RETURN_IF_ERROR(start(depth));
    if (failed_) return skip(depth);
    if (sc_.peek() != '{') {
      ZUL_RETURN_IF_ERROR(emptiedByNull(out, at, depth, "map[string]" + typeName<V>()));
      if (was_null != nullptr) *was_null = last_was_null_;
      return {};
    }
    if (was_null != nullptr) *was_null = false;
    bool empty = false;
    ZUL_RETURN_IF_ERROR(sc_.openObject(&empty));
    while (!empty) {
      ZUL_ASSIGN_OR_RETURN(std::string key, sc_.memberKey());
      V value{};
      ZUL_RETURN_IF_ERROR(read(&value, at, depth + 1));
      if (!failed_ && keep_) {
        // Keys of a written file come in ascending order: append at the end.
        if (out->empty() || out->rbegin()->first < key) {
          out->emplace_hint(out->end(), std::move(key), std::move(value));
        } else {
          (*out)[key] = std::move(value);
        }
      }
      ZUL_ASSIGN_OR_RETURN(bool more, sc_.memberEnd());
      empty = !more;
      report();
    }
    return {};
  }

 private:
  // Tells the caller, every kReportEvery bytes, how far the text is read:
  // the scanner never looks back.
  void report() {
    if (!progress_ || sc_.pos() < next_report_) return;
    progress_(sc_.pos());
    next_report_ = sc_.pos() + kReportEvery;
  }

  template <class T>
  static std::string typeName() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      return "[]string";
    } else {
      return std::string(form<T>::kName);
    }
  }

  // At the start of a value: white space skipped, the end of input refused.
  Status start(int depth) {
    sc_.skipSpace();
    if (sc_.atEnd()) return Fail(sc_.unexpectedEnd());
    if (depth > JsonScanner::kMaxDepth) return Fail("exceeded max depth");
    return {};
  }

  // The value read for its syntax only.
  Status skip(int depth) {
    ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(depth));
    (void)v;
    return {};
  }

  Status fail(Error err) {
    if (!failed_) {
      failed_ = true;
      bind_ = std::move(err);
    }
    return {};
  }

  // A value that is not of the expected kind: null leaves a scalar or record
  // as it is, anything else is a type error.
  Status other(const place& at, int depth, std::string_view type) {
    if (failed_) return skip(depth);
    ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(depth));
    if (v.is_null()) return {};
    return fail(platform::UnmarshalTypeError(v, at.record, at.path(), type));
  }

  // The same for a list or map, which null empties.
  template <class C>
  Status emptiedByNull(C* out, const place& at, int depth, const std::string& type) {
    ZUL_ASSIGN_OR_RETURN(Json v, sc_.value(depth));
    last_was_null_ = v.is_null();
    if (v.is_null()) {
      out->clear();
      return {};
    }
    return fail(platform::UnmarshalTypeError(v, at.record, at.path(), type));
  }

  // The members of a record, at its opening brace.
  template <class R>
  Status members(R* out, std::string_view prefix, int depth) {
    const auto& fields = form<R>::fields();
    bool empty = false;
    ZUL_RETURN_IF_ERROR(sc_.openObject(&empty));
    while (!empty) {
      ZUL_ASSIGN_OR_RETURN(std::string key, sc_.memberKey());
      const field<R>* match = nullptr;
      if (!failed_) {
        for (const field<R>& f : fields) {
          if (f.name == key) {
            match = &f;
            break;
          }
        }
        if (match == nullptr) {
          for (const field<R>& f : fields) {
            if (platform::JsonNameMatches(f.name, key)) {
              match = &f;
              break;
            }
          }
        }
        if (match == nullptr) ZUL_RETURN_IF_ERROR(fail(errors::New("json: unknown field " + platform::quote(key))));
      }
      if (match != nullptr) {
        ZUL_RETURN_IF_ERROR(match->read(*this, *out, place{form<R>::kName, prefix, match->name}, depth + 1));
      } else {
        ZUL_RETURN_IF_ERROR(start(depth + 1));
        ZUL_RETURN_IF_ERROR(skip(depth + 1));
      }
      ZUL_ASSIGN_OR_RETURN(bool more, sc_.memberEnd());
      empty = !more;
    }
    return {};
  }

  std::string_view text_;
  JsonScanner sc_;
  const DecodeProgress& progress_;
  size_t next_report_ = kReportEvery;
  const bool keep_;
  bool failed_ = false;
  Error bind_;
  bool last_was_null_ = false;
};

template <auto M>
struct member;

template <class R, class T, T R::*M>
struct member<M> {
  static Status read(reader& r, R& rec, const place& at, int depth) { return r.read(&(rec.*M), at, depth); }
};

// A map member that must be present: records whether the last value read
// for it was something other than null.
template <auto M, auto P>
struct presentMember;

template <class R, class T, T R::*M, bool R::*P>
struct presentMember<M, P> {
  static Status read(reader& r, R& rec, const place& at, int depth) {
    bool was_null = false;
    ZUL_RETURN_IF_ERROR(r.read(&(rec.*M), at, depth, &was_null));
    if (!r.failed()) rec.*P = !was_null;
    return {};
  }
};

template <>
struct form<Object> {
  static constexpr std::string_view kName = "Object";
  static const std::array<field<Object>, 15>& fields() {
    static const std::array<field<Object>, 15> f{{
        {"hash", member<&Object::hash>::read},
        {"name", member<&Object::name>::read},
        {"title", member<&Object::title>::read},
        {"public_key", member<&Object::public_key>::read},
        {"version", member<&Object::version>::read},
        {"manifest_sha256", member<&Object::manifest_sha256>::read},
        {"previous_release", member<&Object::previous_release>::read},
        {"entrypoint", member<&Object::entrypoint>::read},
        {"profile", member<&Object::profile>::read},
        {"type", member<&Object::type>::read},
        {"peers", member<&Object::peers>::read},
        {"verified", member<&Object::verified>::read},
        {"size", member<&Object::size>::read},
        {"source", member<&Object::source>::read},
        {"imported_at", member<&Object::imported_at>::read},
    }};
    return f;
  }
};

template <>
struct form<Conflict> {
  static constexpr std::string_view kName = "Conflict";
  static const std::array<field<Conflict>, 6>& fields() {
    static const std::array<field<Conflict>, 6> f{{
        {"public_key", member<&Conflict::public_key>::read},
        {"name", member<&Conflict::name>::read},
        {"version", member<&Conflict::version>::read},
        {"hash", member<&Conflict::hash>::read},
        {"manifest_sha256", member<&Conflict::manifest_sha256>::read},
        {"observed_at", member<&Conflict::observed_at>::read},
    }};
    return f;
  }
};

template <>
struct form<Head> {
  static constexpr std::string_view kName = "Head";
  static const std::array<field<Head>, 6>& fields() {
    static const std::array<field<Head>, 6> f{{
        {"public_key", member<&Head::public_key>::read},
        {"name", member<&Head::name>::read},
        {"version", member<&Head::version>::read},
        {"hash", member<&Head::hash>::read},
        {"manifest_sha256", member<&Head::manifest_sha256>::read},
        {"chain_state", member<&Head::chain_state>::read},
    }};
    return f;
  }
};

template <>
struct form<Identity> {
  static constexpr std::string_view kName = "Identity";
  static const std::array<field<Identity>, 4>& fields() {
    static const std::array<field<Identity>, 4> f{{
        {"public_key", member<&Identity::public_key>::read},
        {"trusted", member<&Identity::trusted>::read},
        {"first_seen", member<&Identity::first_seen>::read},
        {"last_seen", member<&Identity::last_seen>::read},
    }};
    return f;
  }
};

template <>
struct form<Binding> {
  static constexpr std::string_view kName = "Binding";
  static const std::array<field<Binding>, 6>& fields() {
    static const std::array<field<Binding>, 6> f{{
        {"domain", member<&Binding::domain>::read},
        {"public_key", member<&Binding::public_key>::read},
        {"sequence", member<&Binding::sequence>::read},
        {"payload_hash", member<&Binding::payload_hash>::read},
        {"accepted_at", member<&Binding::accepted_at>::read},
        {"last_consulted", member<&Binding::last_consulted>::read},
    }};
    return f;
  }
};

template <>
struct form<libraryState> {
  static constexpr std::string_view kName = "libraryState";
  static const std::array<field<libraryState>, 3>& fields() {
    static const std::array<field<libraryState>, 3> f{{
        {"format", member<&libraryState::format>::read},
        {"objects", presentMember<&libraryState::objects, &libraryState::objects_present>::read},
        {"conflicts", member<&libraryState::conflicts>::read},
    }};
    return f;
  }
};

template <>
struct form<headState> {
  static constexpr std::string_view kName = "headState";
  static const std::array<field<headState>, 2>& fields() {
    static const std::array<field<headState>, 2> f{{
        {"format", member<&headState::format>::read},
        {"heads", presentMember<&headState::heads, &headState::heads_present>::read},
    }};
    return f;
  }
};

template <>
struct form<locationState> {
  static constexpr std::string_view kName = "locationState";
  static const std::array<field<locationState>, 4>& fields() {
    static const std::array<field<locationState>, 4> f{{
        {"format", member<&locationState::format>::read},
        {"bindings", presentMember<&locationState::bindings, &locationState::bindings_present>::read},
        {"hash_sources", member<&locationState::hash_sources>::read},
        {"key_sources", member<&locationState::key_sources>::read},
    }};
    return f;
  }
};

template <>
struct form<identityState> {
  static constexpr std::string_view kName = "identityState";
  static const std::array<field<identityState>, 2>& fields() {
    static const std::array<field<identityState>, 2> f{{
        {"format", member<&identityState::format>::read},
        {"identities", presentMember<&identityState::identities, &identityState::identities_present>::read},
    }};
    return f;
  }
};

}  // namespace

Status decodeState(std::string_view bytes, libraryState* out, const DecodeProgress& progress) {
  return reader(bytes, progress).document(out);
}
Status decodeState(std::string_view bytes, headState* out, const DecodeProgress& progress) {
  return reader(bytes, progress).document(out);
}
Status decodeState(std::string_view bytes, locationState* out, const DecodeProgress& progress) {
  return reader(bytes, progress).document(out);
}
Status decodeState(std::string_view bytes, identityState* out, const DecodeProgress& progress) {
  return reader(bytes, progress).document(out);
}

Status checkState(std::string_view bytes, libraryState* out, const DecodeProgress& progress) {
  return reader(bytes, progress, false).document(out);
}
Status checkState(std::string_view bytes, headState* out, const DecodeProgress& progress) {
  return reader(bytes, progress, false).document(out);
}
Status checkState(std::string_view bytes, locationState* out, const DecodeProgress& progress) {
  return reader(bytes, progress, false).document(out);
}
Status checkState(std::string_view bytes, identityState* out, const DecodeProgress& progress) {
  return reader(bytes, progress, false).document(out);
}

}  // namespace zul::storage
