// The client configuration, config.json in the data directory.
#ifndef ZUL_STORAGE_CONFIG_H_
#define ZUL_STORAGE_CONFIG_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/json_record.h"
#include "platform/result.h"

namespace zul::storage {

// What the transport needs beyond the offline flag and the timeout.
struct NetworkPolicy {
  // An exact HTTPS origin to the "host:port" address to dial for it.
  std::map<std::string, std::string> local_origins;
  // A PEM file of extra trusted certificates.
  std::string tls_ca_file;

  static const platform::JsonRecord<NetworkPolicy>& JsonForm();
};

// The configuration record. A value-initialised record is the zero record
// that config.json is decoded into; defaultConfig gives the defaults.
struct Config {
  std::string data_directory;  // must be the library's root
  bool offline = false;
  int64_t request_timeout_ms = 0;  // 1 to 300000
  int64_t maximum_redirects = 0;   // must be 0
  int64_t storage_limit = 0;       // bytes; 0 means no limit
  // "sha256:<hash>" to at most 8 HTTPS URLs.
  std::map<std::string, std::vector<std::string>> known_locations;
  NetworkPolicy network_policy;
  std::string theme;           // "light" or "dark"
  std::string library_layout;  // "list" or "gallery"
  std::string library_sort;    // "name", "size", "author", "version", "imported", "last-access"
  bool persist_history = false;
  std::string external_links;  // "confirm", "allow" or "block"

  // request_timeout_ms as a duration.
  std::chrono::milliseconds Timeout() const { return std::chrono::milliseconds(request_timeout_ms); }

  static const platform::JsonRecord<Config>& JsonForm();
};

// The defaults, with data_directory set to root.
Config defaultConfig(const std::string& root);

// Checks a record in a fixed order; the first failure is the result.
Status validateConfig(const Config& config);

// Reads root/config.json, writing the defaults when it is missing, and
// validates it against the root.
Result<Config> loadConfig(const std::string& root);
// The same with the root open as dir (config.json is read without
// following a link, within the state-file bound).
Result<Config> loadConfig(const platform::Directory& dir, const std::string& root);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_CONFIG_H_
