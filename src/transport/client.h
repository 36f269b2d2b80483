// The guarded HTTPS client: the only way the tool reaches the network.
//
// A Client fetches one HTTPS resource per Get, with GET, and refuses what
// the protocol does not need: other schemes, credentials, fragments,
// redirects, compressed bodies, bodies over the caller's budget, ports
// other than 443 and any connection to an address that is not public. Exact
// local origins, each mapped to a literal address, are the only way to a
// private or loopback server. Every refusal is a transport Error.
#ifndef ZUL_TRANSPORT_CLIENT_H_
#define ZUL_TRANSPORT_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/result.h"
#include "platform/version.h"
#include "transport/dial.h"
#include "transport/fetch.h"
#include "transport/fetcher.h"
#include "transport/origin_slots.h"
#include "transport/roots.h"
#include "transport/session_pool.h"
#include "transport/target.h"

namespace zul::transport {

inline constexpr std::chrono::milliseconds kDefaultTimeout{30000};
inline const std::string kUserAgent = std::string("zul/") + platform::kVersion;

class Client : public Fetcher {
 public:
  Client(bool offline, std::chrono::milliseconds timeout, std::optional<Roots> roots, LocalOrigins local);

  // Fetches target with GET into memory; budget is the most body bytes
  // accepted. Safe to call from many threads at once; at most two fetches per
  // origin run at a time and further callers wait, cancellable by ctx.
  Result<Response> Get(const platform::Context& ctx, std::string_view target, int64_t budget) override;

  bool Offline() const override { return offline_; }

  // Replaces the system resolver; tests use it to answer names without DNS.
  // Call before the client is shared.
  void SetLookupIP(LookupIP lookup) { lookup_ = std::move(lookup); }

 private:
  const bool offline_;
  const std::chrono::milliseconds timeout_;
  const std::optional<Roots> roots_;
  const LocalOrigins local_;
  LookupIP lookup_;
  OriginSlots slots_;
  SessionPool sessions_;
};

// Makes a client. A negative timeout fails with "timeout must be positive"
// and zero means 30 seconds; local origins map an exact origin
// ("https://host" or "https://host:port") to a literal "ip:port". Roots,
// when given, are trusted beside the system's roots.
Result<std::shared_ptr<Client>> New(bool offline, std::chrono::milliseconds timeout,
                                    std::optional<Roots> roots,
                                    const std::map<std::string, std::string>& local_origins);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_CLIENT_H_
