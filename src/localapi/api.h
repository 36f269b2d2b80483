// The local API: the JSON operations under "/api/" that the web interface
// uses to drive the browser service. It runs only behind the server's
// envelope, which has already checked Host, Origin, fetch metadata, the
// session token and, for POST, the CSRF token.
#ifndef ZUL_LOCALAPI_API_H_
#define ZUL_LOCALAPI_API_H_

#include <cstdint>
#include <memory>
#include <string>

#include "http/http.h"
#include "browser/server.h"
#include "platform/result.h"
#include "storage/library.h"

namespace zul::localapi {

// Answers one request whose path begins with "/api/".
void Handle(browser::Server& server, http::Request& r, http::Response& w);

// A local server for the library with the API installed.
Result<std::unique_ptr<browser::Server>> NewServer(std::shared_ptr<storage::Library> library,
                                                   std::string host, int64_t port);

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_API_H_
