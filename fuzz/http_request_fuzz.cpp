// Feeds raw request bytes through the local server's reading path without a
// socket: the request parser configured as connections configure it, then
// the envelope and routing, with the body streamed out of the same parser.
// "@S" and "@C" in the input stand for the session and CSRF tokens, so that
// mutations reach past the token checks. Every answer must carry the
// security headers and a status the server writes.
#include <stdlib.h>

#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "http/request_head.h"
#include "localapi/server.h"
#include "storage/library.h"

namespace {

using namespace zul;
using namespace zul::http;
using zul::localapi::Server;

std::string g_dir;

void removeLibrary() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

Server& server() {
  static std::unique_ptr<Server> s = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zul-http-fuzz-XXXXXX").string();
    g_dir = ::mkdtemp(tmpl.data());
    std::atexit(removeLibrary);
    auto library = storage::Open(g_dir);
    if (!library) abort();
    // The real routes are reachable too; none of them may reach the network.
    storage::Config config = (*library)->Config();
    config.offline = true;
    if (!(*library)->SaveConfig(config)) abort();
    auto made = Server::New(std::move(*library), "127.0.0.1", 8080);
    if (!made) abort();
    (*made)->AddRoute({"/api/fuzz", "POST", [](Request& r, Response& w) {
                         std::string uri;
                         if (!decodeJSON(w, r, "fuzz", {{"uri", platform::ReadString("fuzz", "uri", &uri)}})) return;
                         writeJSON(w, platform::Json::Object({{"uri", platform::Json::String(uri)}}));
                       }});
    return std::move(*made);
  }();
  return *s;
}

// The body comes out of the parser that read the head, as on a connection.
class ParsedRequest : public HeadRequest {
 public:
  ParsedRequest(RequestParser& parser, std::string_view rest)
      : HeadRequest(copyHead(parser)), parser_(parser), rest_(rest) {}

  Result<size_t> ReadBody(char* buf, size_t n) override {
    while (!parser_.is_done()) {
      auto& body = parser_.get().body();
      body.data = buf;
      body.size = n;
      body.more = true;
      boost::beast::error_code ec;
      size_t used = rest_.empty() ? 0 : parser_.put(boost::asio::buffer(rest_.data(), rest_.size()), ec);
      if (rest_.empty()) parser_.put_eof(ec);
      rest_.remove_prefix(used);
      size_t got = n - body.size;
      if (ec == boost::beast::http::error::need_buffer) ec = {};
      if (got > 0) return got;
      if (ec) return Fail("request body unreadable: " + ec.message());
      if (used == 0) return Fail("unexpected end of body");
    }
    return size_t{0};
  }
  const platform::Context& Ctx() const override { return ctx_; }

 private:
  RequestParser& parser_;
  std::string_view rest_;
  platform::Context ctx_;
};

std::string fillTokens(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 128);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '@' && i + 1 < in.size() && (in[i + 1] == 'S' || in[i + 1] == 'C')) {
      out += in[i + 1] == 'S' ? server().SessionToken() : server().CSRFToken();
      ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string bytes = fillTokens(std::string_view(reinterpret_cast<const char*>(data), size));
  RequestParser parser;
  configureParser(parser, 16384);
  boost::beast::error_code ec;
  std::string_view rest = bytes;
  while (!parser.is_header_done() && !rest.empty()) {
    size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(used);
    if (ec || used == 0) break;
  }
  if (ec || !parser.is_header_done()) return 0;
  // A head the connection refuses never reaches the server.
  if (int status = refuseHead(parser)) {
    if (status != 400 && status != 501) __builtin_trap();
    return 0;
  }
  ParsedRequest r(parser, rest);
  Response w;
  server().Handle(r, w);
  if (w.status < 200 || w.status > 599) __builtin_trap();
  if (w.Get("X-Content-Type-Options") != "nosniff" || w.Get("Referrer-Policy") != "no-referrer" ||
      w.Get("Cross-Origin-Resource-Policy") != "same-origin") {
    __builtin_trap();
  }
  return 0;
}
