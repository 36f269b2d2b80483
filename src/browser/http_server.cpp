#include "browser/http_server.h"

namespace zul::browser {

struct HTTPServer::State {};

Result<std::unique_ptr<HTTPServer>> HTTPServer::Listen(const std::string&, int64_t, Handler, HTTPLimits) {
  return Fail("local server is not available yet");
}
HTTPServer::~HTTPServer() = default;
std::string HTTPServer::Address() const { return ""; }
void HTTPServer::Serve() {}
Status HTTPServer::Shutdown(const platform::Context&) { return {}; }

}  // namespace zul::browser
