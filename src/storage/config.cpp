/*
 * Defines how the configuration and its network policy map to JSON, the default record, the
 * validation rules and loading from the library root. When config.json is missing, loadConfig
 * writes the defaults and returns them. Otherwise it decodes the file strictly into a zero record
 * and fills in absent UI choices and persist_history from the defaults. It then requires
 * data_directory to equal the root before running validateConfig. validateConfig does its scalar
 * and enumeration checks first, then the per-entry checks on known locations and local origins.
 */
#include "storage/config.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "platform/fs.h"
#include "platform/quote.h"
#include "storage/state_files.h"
#include "storage/validate.h"

namespace zul::storage {
namespace {

using platform::Member;
using platform::Omit;
using platform::quote;

// 300000 ms is five minutes. The accepted range is 1 to 300000 inclusive.
constexpr int64_t kMaxTimeoutMs = 300000;
constexpr size_t kMaxKnownLocations = 8;

constexpr std::array<std::string_view, 2> kThemes = {"light", "dark"};
constexpr std::array<std::string_view, 2> kLayouts = {"list", "gallery"};
constexpr std::array<std::string_view, 6> kSorts = {"name", "size", "author", "version", "imported", "last-access"};
constexpr std::array<std::string_view, 3> kExternalLinks = {"confirm", "allow", "block"};

// An exact, case-sensitive match: "Dark" is not a theme.
template <size_t N>
bool oneOf(const std::string& v, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

Status validateKnownLocations(const Config& c) {
  for (const auto& [key, urls] : c.known_locations) {
    const std::string_view k = key;
    // The || order matters: a key shorter than seven characters fails the prefix test before
    // substr(7) is reached. A valid key is "sha256:" followed by a hash that validObjectHash
    // accepts.
    if (k.substr(0, 7) != "sha256:" || !validObjectHash(k.substr(7))) {
      return Fail(fmt::format("invalid known-location hash {}", quote(key)));
    }
    // Checked with >, so exactly 8 URLs pass.
    if (urls.size() > kMaxKnownLocations) return Fail(fmt::format("too many known locations for {}", key));
    for (const std::string& url : urls) ZUL_RETURN_IF_ERROR(validateHTTPSURL(url));
  }
  return {};
}

Status validateLocalOrigins(const Config& c) {
  // Each origin must pass the HTTPS URL check, and its dial address must split into host and port.
  for (const auto& [origin, dial] : c.network_policy.local_origins) {
    if (auto st = validateHTTPSURL(origin); !st) return Fail(errors::Wrap(st.error(), "invalid local origin: "));
    if (!splitsHostPort(dial)) {
      return Fail(fmt::format("local origin {} requires an exact host:port dial address", quote(origin)));
    }
  }
  return {};
}

}  // namespace

const platform::JsonRecord<NetworkPolicy>& NetworkPolicy::JsonForm() {
  static const platform::JsonRecord<NetworkPolicy> form(
      "NetworkPolicy", {
                           Member("local_origins", &NetworkPolicy::local_origins, Omit::kWhenEmpty),
                           Member("tls_ca_file", &NetworkPolicy::tls_ca_file, Omit::kWhenEmpty),
                       });
  return form;
}

const platform::JsonRecord<Config>& Config::JsonForm() {
  static const platform::JsonRecord<Config> form(
      "Config", {
                    Member("data_directory", &Config::data_directory),
                    Member("offline", &Config::offline),
                    Member("request_timeout_ms", &Config::request_timeout_ms),
                    Member("maximum_redirects", &Config::maximum_redirects),
                    Member("storage_limit", &Config::storage_limit),
                    Member("known_locations", &Config::known_locations, Omit::kWhenEmpty),
                    Member("network_policy", &Config::network_policy),
                    Member("theme", &Config::theme),
                    Member("library_layout", &Config::library_layout),
                    Member("library_sort", &Config::library_sort),
                    Member("persist_history", &Config::persist_history),
                    Member("external_links", &Config::external_links),
                });
  return form;
}

Config defaultConfig(const std::string& root) {
  Config c;
  c.data_directory = root;
  c.offline = false;
  c.request_timeout_ms = 30000;
  c.maximum_redirects = 0;
  // 1 << 30 is 1073741824 bytes. Redirects default to 0 because validateConfig rejects anything
  // else.
  c.storage_limit = int64_t{1} << 30;
  c.theme = "light";
  c.library_layout = "list";
  c.library_sort = "name";
  c.persist_history = true;
  c.external_links = "confirm";
  return c;
}

Status validateConfig(const Config& c) {
  // Both conditions share one message, so the error does not say which failed.
  if (c.data_directory.empty() || c.request_timeout_ms < 1 || c.request_timeout_ms > kMaxTimeoutMs) {
    return Fail("invalid data directory or request timeout");
  }
  if (c.maximum_redirects != 0) return Fail("zul/1 does not support HTTP redirects");
  if (c.storage_limit < 0) return Fail("storage limit cannot be negative");
  if (!oneOf(c.theme, kThemes)) return Fail("invalid browser theme");
  if (!oneOf(c.library_layout, kLayouts)) return Fail("invalid library layout");
  if (!oneOf(c.library_sort, kSorts)) return Fail("invalid library sort");
  if (!oneOf(c.external_links, kExternalLinks)) return Fail("invalid external-link policy");
  ZUL_RETURN_IF_ERROR(validateKnownLocations(c));
  return validateLocalOrigins(c);
}

Result<Config> loadConfig(const std::string& root) {
  ZUL_ASSIGN_OR_RETURN(platform::Directory dir, platform::Directory::Open(root));
  return loadConfig(dir, root);
}

Result<Config> loadConfig(const platform::Directory& dir, const std::string& root) {
  auto text = readFile(dir, "config.json");
  if (!text) {
    // Only a missing file leads to writing defaults. Any other read error is returned, as is a
    // failure to write the defaults.
    if (!platform::IsNotExist(text.error())) return Fail(text.error());
    Config c = defaultConfig(root);
    ZUL_RETURN_IF_ERROR(writeAtomicJSON(dir, "config.json", c));
    return c;
  }
  Config c;
  if (auto st = decodeStrictJSON(*text, &c); !st) return Fail(errors::Wrap(st.error(), "invalid config.json: "));
  const Config defaults = defaultConfig(root);
  // A file that omits these strings decodes them empty; the defaults fill them in so the oneOf
  // checks pass.
  if (c.theme.empty()) c.theme = defaults.theme;
  if (c.library_layout.empty()) c.library_layout = defaults.library_layout;
  if (c.library_sort.empty()) c.library_sort = defaults.library_sort;
  if (c.external_links.empty()) c.external_links = defaults.external_links;
  // The zero record has persist_history false, so absence is detected in the raw text. The quoted
  // name appearing anywhere in the file counts as present.
  if (text->find("\"persist_history\"") == std::string::npos) c.persist_history = true;
  // This is checked before validateConfig, so a mismatched root is reported ahead of any other
  // invalid field.
  if (c.data_directory != root) return Fail("config data_directory does not match selected library");
  ZUL_RETURN_IF_ERROR(validateConfig(c));
  return c;
}

}  // namespace zul::storage
