// The seam through which the resolver reaches the network: one GET of one
// resource into memory. The guarded Client implements it; tests put a
// scripted fetcher in its place to drive resolution without sockets.
#ifndef ZUL_TRANSPORT_FETCHER_H_
#define ZUL_TRANSPORT_FETCHER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/result.h"
#include "transport/response_head.h"

namespace zul::transport {

struct Response {
  std::string body;          // the complete body
  transport::Header header;  // a private copy of the response headers
  std::string url;           // the fetched address, normalized
};

class Fetcher {
 public:
  virtual ~Fetcher() = default;

  // Fetches target with GET; budget is the most body bytes accepted. A
  // refusal is a transport Error (see error.h), with the HTTP status for
  // an answer other than 200.
  virtual Result<Response> Get(const platform::Context& ctx, std::string_view target, int64_t budget) = 0;

  // True when every Get is refused without touching the network.
  virtual bool Offline() const = 0;
};

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_FETCHER_H_
