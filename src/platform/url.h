// The one grammar of absolute URLs and host:port texts: the check of stored
// HTTPS locations and local origins, the check of external links in pages,
// and the client's destination rules and dialling all read them here, so
// what is accepted is what is dialled.
#ifndef ZUL_PLATFORM_URL_H_
#define ZUL_PLATFORM_URL_H_

#include <optional>
#include <string>
#include <string_view>

namespace zul::platform {

// The parts of "scheme://authority/path?query#fragment".
struct URL {
  std::string scheme;      // lower-cased
  bool user_info = false;  // the authority held "...@"
  std::string authority;   // host and port as written, brackets kept, user information cut off
  std::string host;        // without brackets; may be empty, which callers refuse themselves
  std::string port;        // digits only; empty when absent
  std::string path;        // from the first "/" up to "?" (or "#")
  bool has_query = false;
  std::string query;  // after "?"
  bool has_fragment = false;
};

// Nothing unless text holds no control byte or DEL, starts with a scheme
// and "//", and its authority (after any user information) is a host with
// an optional ":port" of digits. The host is an IPv6 literal in square
// brackets (no zone), or letters, digits, the unreserved and sub-delimiter
// marks, well-formed percent escapes and bytes of multi-byte runes.
std::optional<URL> ParseURL(std::string_view text);

// The same for a request address, which carries no fragment: "#" is an
// ordinary byte of the path or query (and never allowed in the host).
std::optional<URL> ParseRequestURL(std::string_view text);

// True when every "%" in s starts an escape of two hexadecimal digits.
bool ValidPercentEscapes(std::string_view s);

struct HostPort {
  std::string host;  // without brackets
  std::string port;  // may be empty ("host:")
};

// Splits "host:port" or "[v6]:port" by the usual rules; nothing when the
// text has no port separator, a host with colons outside brackets, or
// misplaced brackets.
std::optional<HostPort> SplitHostPort(std::string_view text);

// "host:port", with a host that contains a colon in square brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_URL_H_
