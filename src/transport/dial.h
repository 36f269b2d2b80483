// Choosing the one address a connection may go to.
#ifndef ZUL_TRANSPORT_DIAL_H_
#define ZUL_TRANSPORT_DIAL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/result.h"
#include "transport/address.h"
#include "transport/target.h"

namespace zul::transport {

// Resolves a host name to its addresses, both families.
using LookupIP = std::function<Result<std::vector<IP>>(const platform::Context&, const std::string& host)>;

// The system resolver.
Result<std::vector<IP>> systemLookupIP(const platform::Context& ctx, const std::string& host);

// The checked address of one connection.
struct DialPlan {
  enum class Route { kLocalOrigin, kLiteral, kResolved };
  Route route = Route::kLiteral;
  IP ip;
  uint16_t port = 0;
};

// Decides where a connection to host:port goes. An exact local origin is
// dialled at its mapped address without further check (the certificate is
// still checked for host); a literal address must be public; a name is
// resolved and every answer must be public, and then only the first answer
// is used, so the name is never resolved again.
Result<DialPlan> planDial(const platform::Context& ctx, const std::string& host, const std::string& port,
                          const LocalOrigins& local, const LookupIP& lookup);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_DIAL_H_
