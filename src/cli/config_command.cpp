// zul config: shows and changes config.json.
#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "cli/commands.h"
#include "cli/config_checks.h"
#include "cli/failure.h"
#include "cli/open_library.h"
#include "cli/output.h"
#include "platform/filepath.h"
#include "platform/flags.h"
#include "platform/quote.h"

namespace zul::cli {
namespace {

using platform::Json;

// A readable configuration value: its JSON form and its plain text form.
struct configEntry {
  // The member under the key in the JSON of the whole configuration, or Null when that JSON has no
  // such member.
  Json json;
  std::string text;
};

// "map[k1:v1 k2:v2]" with the keys in ascending order.
template <class V, class F>
std::string mapText(const std::map<std::string, V>& m, F valueText) {
  // Keys come out in std::map order; e.g. {b: [x], a: [y z]} prints "map[a:[y z] b:[x]]".
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + valueText(v);
  }
  return out + "]";
}

// Items are joined by single spaces inside brackets: {"x", "y"} gives "[x y]", and an empty list
// gives "[]".
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); i++) out += (i == 0 ? "" : " ") + items[i];
  return out + "]";
}

// The whole configuration is serialized once and the JSON form is picked out by key, while the
// text form is built for each key. A key not listed here fails even when the JSON has a member of
// that name.
Result<configEntry> configValue(const std::string& key, const storage::Config& config) {
  const Json whole = platform::ToJson(config);
  const Json* member = whole.find(key);
  const Json json = member ? *member : Json::Null();
  if (key == "data_directory") return configEntry{json, config.data_directory};
  if (key == "offline") return configEntry{json, config.offline ? "true" : "false"};
  if (key == "request_timeout_ms") return configEntry{json, std::to_string(config.request_timeout_ms)};
  if (key == "maximum_redirects") return configEntry{json, std::to_string(config.maximum_redirects)};
  if (key == "storage_limit") return configEntry{json, std::to_string(config.storage_limit)};
  if (key == "known_locations") return configEntry{json, mapText(config.known_locations, listText)};
  if (key == "network_policy") {
    const storage::NetworkPolicy& p = config.network_policy;
    // Local origins followed by a space and the CA path, inside braces; with neither set it reads
    // "{map[] }".
    return configEntry{json, "{" + mapText(p.local_origins, [](const std::string& v) { return v; }) + " " +
                                 p.tls_ca_file + "}"};
  }
  return Fail(fmt::format("unknown configuration key {}", platform::quote(key)));
}

// A decimal integer with an optional sign, read as the named parser reads
// it and refused with its messages.
Result<int64_t> parseDecimal(const char* parser, const std::string& text) {
  std::string_view s = text;
  // The sign is noted before it is stripped, so the magnitude can be checked against the uneven
  // int64 range.
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // An empty string, a lone sign, or any non-digit (spaces included) gives the syntax error,
  // labelled with the parser name passed in.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
    return Fail(fmt::format("{}: parsing {}: invalid syntax", parser, platform::quote(text)));
  }
  uint64_t magnitude = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  // A negative value may reach 2^63 in magnitude, a positive one only 2^63 - 1. An overflow of
  // uint64 inside from_chars also ends in the range error.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec != std::errc() || magnitude > limit) {
    return Fail(fmt::format("{}: parsing {}: value out of range", parser, platform::quote(text)));
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 cannot be negated as an int64, so that magnitude goes straight to INT64_MIN:
  // "-9223372036854775808" is accepted, while "9223372036854775808" is out of range.
  return magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

// Only these four keys can be set. known_locations and network_policy change through their own
// actions, and data_directory is never changed here.
Status setConfigValue(storage::Config& config, const std::string& key, const std::string& text) {
  if (key == "offline") {
    ZUL_ASSIGN_OR_RETURN(config.offline, platform::ParseBool(text));
  } else if (key == "request_timeout_ms") {
    ZUL_ASSIGN_OR_RETURN(config.request_timeout_ms, parseDecimal("strconv.Atoi", text));
  } else if (key == "maximum_redirects") {
    ZUL_ASSIGN_OR_RETURN(config.maximum_redirects, parseDecimal("strconv.Atoi", text));
  } else if (key == "storage_limit") {
    ZUL_ASSIGN_OR_RETURN(config.storage_limit, parseDecimal("strconv.ParseInt", text));
  } else {
    return Fail(fmt::format("configuration key {} is not editable with config set", platform::quote(key)));
  }
  return {};
}

// The plain form shows local origins only as a count and leaves out known locations and the CA
// path.
void showConfig(const storage::Config& c, bool json, std::ostream& out) {
  if (json) {
    writeJSON(out, platform::ToJson(c));
    return;
  }
  out << fmt::format(
      "data directory: {}\noffline: {}\nrequest timeout: {} ms\nmaximum redirects: {}\nstorage limit: {} "
      "bytes\n"
      "local origins: {}\n",
      display(c.data_directory), c.offline, c.request_timeout_ms, c.maximum_redirects, c.storage_limit,
      c.network_policy.local_origins.size());
}

// Changes the copy as the action asks; false when the action is unknown.
Result<bool> changeConfig(storage::Config& c, const std::string& action, const Args& rest) {
  // Each action checks its argument count before it touches c, so a usage error changes nothing.
  if (action == "set") {
    if (rest.size() != 2) return Fail(usagef("config set requires KEY VALUE"));
    ZUL_RETURN_IF_ERROR(setConfigValue(c, rest[0], rest[1]));
  } else if (action == "set-ca") {
    if (rest.size() != 1) return Fail(usagef("config set-ca requires a PEM file"));
    // The path is stored in absolute form, so later fetches find the same file whatever the
    // working directory.
    ZUL_ASSIGN_OR_RETURN(c.network_policy.tls_ca_file, platform::AbsPath(rest[0]));
    // Refused now rather than by every later fetch.
    ZUL_RETURN_IF_ERROR(checkCAFile(c.network_policy.tls_ca_file));
  } else if (action == "add-location") {
    if (rest.size() != 2)
      return Fail(usagef("config add-location requires sha256:HASH and an exact HTTPS URL"));
    // Adds to the hash's list, creating the list on first use; the key and the URL are stored as
    // given.
    c.known_locations[rest[0]].push_back(rest[1]);
  } else if (action == "add-local-origin") {
    if (rest.size() != 2) {
      return Fail(usagef("config add-local-origin requires an exact HTTPS origin and IP:port"));
    }
    ZUL_RETURN_IF_ERROR(checkLocalOrigin(rest[0], rest[1]));
    // The pair is checked before it is assigned, so a bad entry never replaces an existing mapping
    // for the same origin.
    c.network_policy.local_origins[rest[0]] = rest[1];
  } else {
    // Returning false instead of an error lets the caller word the unknown-action message with the
    // action's name.
    return false;
  }
  return true;
}

}  // namespace

Status commandConfig(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  // The library is opened even for show and get, because the current configuration is read through
  // it.
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  storage::Config config = lib->Config();
  // With no arguments the action is show; rest holds only the action's own arguments.
  const std::string action = args.empty() ? "show" : args[0];
  const Args rest = args.empty() ? Args() : Args(args.begin() + 1, args.end());
  if (action == "show") {
    if (!rest.empty()) return Fail(usagef("config show takes no arguments"));
    showConfig(config, global.json, out);
    return {};
  }
  if (action == "get") {
    if (rest.size() != 1) return Fail(usagef("config get requires one key"));
    ZUL_ASSIGN_OR_RETURN(configEntry value, configValue(rest[0], config));
    if (global.json) {
      writeJSON(out, Json::Object({{rest[0], value.json}}));
    } else {
      out << display(value.text) << "\n";
    }
    return {};
  }
  // The change is applied under the library's lock to config.json as it is
  // then, so that a concurrent change of another key is not lost.
  ZUL_RETURN_IF_ERROR(lib->UpdateConfig([&](storage::Config& current) -> Status {
    // The action is applied to the configuration that UpdateConfig passes in, not to the copy read
    // above, so what is saved is that configuration with this one change.
    ZUL_ASSIGN_OR_RETURN(bool known, changeConfig(current, action, rest));
    if (!known) return Fail(usagef("unknown config action {}", platform::quote(action)));
    return {};
  }));
  // Printed only after UpdateConfig has returned success.
  out << "configuration saved\n";
  return {};
}

}  // namespace zul::cli
