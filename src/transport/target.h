// Fetch targets and exact local origins: parsing and the destination rules
// that are decided before any connection.
#ifndef ZUL_TRANSPORT_TARGET_H_
#define ZUL_TRANSPORT_TARGET_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/url.h"
#include "transport/address.h"

namespace zul::transport {

// Targets and origins are read by the one URL grammar of the system, the
// same that checked the configuration.
using URLParts = platform::URL;

// The address that a local origin is dialled at.
struct DialAddress {
  IP ip;
  std::string port;
};

// "https://" followed by the origin's host part (with its port when the
// origin names one) to its dial address.
using LocalOrigins = std::map<std::string, DialAddress>;

// Checks the configured entries; the first bad one (in key order) fails
// with the plain message of its rule.
Result<LocalOrigins> parseLocalOrigins(const std::map<std::string, std::string>& entries);

// A target that passed validation.
struct Target {
  URLParts url;
  std::string origin;         // "https://" followed by the authority as written
  bool allow_listed = false;  // the origin is an exact local origin
  std::string text() const;   // the normalized text: lower-case scheme
};

// The destination rules (op "validate destination", kind NETWORK_POLICY):
// HTTPS without credentials or fragment; port 443 unless the exact origin is
// a local origin; no literal address that is not public unless allow-listed.
// Host names are not resolved here.
Result<Target> validateTarget(std::string_view text, const LocalOrigins& local);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_TARGET_H_
