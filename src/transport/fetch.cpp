#include "transport/fetch.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <stop_token>

#include "platform/quote.h"
#include "platform/url.h"
#include "transport/classify.h"
#include "transport/client.h"
#include "transport/curl_library.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The connection's own limits: TCP connect and TLS handshake 5 seconds
// each, the response head 10 seconds after the request went out.
constexpr milliseconds kDialTimeout{5000};
constexpr milliseconds kHandshakeTimeout{5000};
constexpr milliseconds kHeaderTimeout{10000};
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
// How long one wait for socket activity may last before the limits are
// looked at again; cancellation wakes the wait at once.
constexpr milliseconds kPollSlice{250};

using Easy = std::unique_ptr<CURL, decltype(CurlLibrary::easy_cleanup)>;
using Multi = std::unique_ptr<CURLM, decltype(CurlLibrary::multi_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(CurlLibrary::slist_free_all)>;

}  // namespace

struct Session {
  const CurlLibrary* curl;
  Easy easy;
  Multi multi;
};

namespace {

struct Transfer {
  const CurlLibrary* curl = nullptr;
  const FetchRequest* req = nullptr;
  ResponseHead head;
  std::string body;
  platform::Error refusal;         // decided from the answer itself
  platform::Error socket_refusal;  // a name or socket address that was not checked
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->head.done) return n;
  t->refusal = t->head.line(std::string_view(data, n), t->req->budget);
  return t->refusal ? 0 : n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const auto room = static_cast<size_t>(t->req->budget + 1 - static_cast<int64_t>(t->body.size()));
  t->body.append(data, std::min(n, room));
  if (static_cast<int64_t>(t->body.size()) > t->req->budget) {
    t->refusal =
        Failure(ResponseTooLarge(), kOpGet, fmt::format("actual response exceeds {} bytes", t->req->budget));
    return 0;
  }
  return n;
}

// Every socket libcurl opens passes here: only the planned address gets one.
curl_socket_t onOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  IP ip;
  uint16_t port = 0;
  if (addr->family == AF_INET && addr->addrlen >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr->addr);
    ip.v4 = true;
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
    port = ntohs(in->sin_port);
  } else if (addr->family == AF_INET6 && addr->addrlen >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr->addr);
    std::memcpy(ip.bytes.data(), &in6->sin6_addr, 16);
    port = ntohs(in6->sin6_port);
  }
  const DialPlan& plan = t->req->plan;
  if (purpose != CURLSOCKTYPE_IPCXN || port == 0 || !(ip == plan.ip) || port != plan.port) {
    t->socket_refusal = Failure(
        NetworkPolicy(), kOpDial,
        fmt::format("connection to unchecked address {}", platform::JoinHostPort(ip.text(), std::to_string(port))));
    return CURL_SOCKET_BAD;
  }
  return socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

// libcurl never resolves a name itself: a name reaches it already pinned
// to its checked answer, so a resolve that starts is refused. What it may
// resolve is a literal address (the target's, or a local origin's dial
// address), which becomes itself without any lookup.
int onResolverStart(void*, void*, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->req->plan.route == DialPlan::Route::kLocalOrigin || parseIP(t->req->host)) return 0;
  t->socket_refusal = Failure(NetworkPolicy(), kOpDial, "unpinned name lookup refused");
  return 1;
}

CURLcode onSSLContext(CURL*, void* ssl_ctx, void* user) {
  const auto* t = static_cast<const Transfer*>(user);
  t->req->roots->addTo(t->curl->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx)));
  return CURLE_OK;
}

// The OpenSSL reasons that mean the peer's bytes were not a TLS record:
// most often a plain-HTTP answer to the handshake.
bool recordHeaderReason(int reason) {
  switch (reason) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_ENCRYPTED_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_UNKNOWN_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// The OpenSSL error code that libcurl quotes in its message as
// "error:XXXXXXXX:", or 0.
unsigned long quotedSSLError(std::string_view text) {
  const size_t at = text.find("error:");
  if (at == std::string_view::npos || text.size() < at + 14) return 0;
  unsigned long code = 0;
  const char* b = text.data() + at + 6;
  const auto [end, ec] = std::from_chars(b, b + 8, code, 16);
  return ec == std::errc() && end == b + 8 && *end == ':' ? code : 0;
}

Failed failedHow(CURLcode code, std::string_view message) {
  if (code == CURLE_OPERATION_TIMEDOUT) return Failed::kTimeout;
  if (code == CURLE_PEER_FAILED_VERIFICATION) return Failed::kTLS;
  const unsigned long ssl = quotedSSLError(message);
  if (ssl != 0 && ERR_GET_LIB(ssl) == ERR_LIB_SSL && recordHeaderReason(ERR_GET_REASON(ssl)))
    return Failed::kTLS;
  return Failed::kOther;
}

// A connection limit that has passed, or no error.
platform::Error phaseTimeout(const CurlLibrary& c, CURL* easy, Clock::duration elapsed, bool head_done) {
  curl_off_t connect = 0, appconnect = 0, pretransfer = 0;
  c.easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
  c.easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &appconnect);
  c.easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  const auto since = [&](curl_off_t us) { return elapsed - std::chrono::microseconds(us); };
  if (pretransfer == 0 && connect == 0 && elapsed > kDialTimeout) return errors::New("dial tcp: i/o timeout");
  if (pretransfer == 0 && connect > 0 && appconnect == 0 && since(connect) > kHandshakeTimeout) {
    return errors::New("TLS handshake timeout");
  }
  if (pretransfer > 0 && !head_done && since(pretransfer) > kHeaderTimeout) {
    return errors::New("timeout awaiting response headers");
  }
  return platform::Error();
}

milliseconds pollWait(const platform::Context& ctx) {
  milliseconds wait = kPollSlice;
  if (ctx.deadline()) {
    const auto left = std::chrono::ceil<milliseconds>(*ctx.deadline() - Clock::now());
    wait = std::clamp(left, milliseconds(0), wait);
  }
  return wait;
}

struct Options {
  explicit Options(const CurlLibrary& c)
      : headers(nullptr, c.slist_free_all), pin(nullptr, c.slist_free_all) {}
  List headers;
  List pin;
};

// The request and every guard that libcurl itself enforces.
Options configure(const CurlLibrary& c, CURL* h, const FetchRequest& req, Transfer* t, char* errbuf) {
  Options o(c);
  c.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(h, CURLOPT_PROXY, "");  // an empty proxy also ignores the environment's
  c.easy_setopt(h, CURLOPT_NOPROXY, "*");
  c.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  c.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  c.easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  c.easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_slist* headers = c.slist_append(nullptr, "Accept-Encoding: identity");
  headers = c.slist_append(headers, "Accept:");  // libcurl's own "Accept: */*" is not sent
  o.headers.reset(headers);
  c.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  c.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((kDialTimeout + kHandshakeTimeout).count()));
  c.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  c.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  c.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  c.easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  c.easy_setopt(h, CURLOPT_HEADERDATA, t);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  c.easy_setopt(h, CURLOPT_WRITEDATA, t);
  c.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  c.easy_setopt(h, CURLOPT_OPENSOCKETDATA, t);
  c.easy_setopt(h, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart);
  c.easy_setopt(h, CURLOPT_RESOLVER_START_DATA, t);
  // The system roots: where libcurl knows the hashed certificate directory
  // it is used alone, so OpenSSL reads only the certificates a chain asks
  // for, instead of parsing the whole bundle file (some 140 certificates,
  // most of a fetch's CPU time) for every connection. The directory holds
  // the same roots as the bundle; without one the bundle stays.
  char* capath = nullptr;
  if (c.easy_getinfo(h, CURLINFO_CAPATH, &capath) == CURLE_OK && capath != nullptr && *capath != '\0') {
    c.easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  if (req.roots) {
    c.easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
    c.easy_setopt(h, CURLOPT_SSL_CTX_DATA, t);
  }
  // The name is never resolved by libcurl: a name goes to its checked
  // answer, a local origin to its mapped address while TLS still checks the
  // requested name.
  const std::string to = platform::JoinHostPort(req.plan.ip.text(), std::to_string(req.plan.port));
  if (req.plan.route == DialPlan::Route::kLocalOrigin) {
    o.pin.reset(c.slist_append(nullptr, ("::" + to).c_str()));
    c.easy_setopt(h, CURLOPT_CONNECT_TO, o.pin.get());
  } else if (req.plan.route == DialPlan::Route::kResolved) {
    const std::string ip = req.plan.ip.v4 ? req.plan.ip.text() : "[" + req.plan.ip.text() + "]";
    o.pin.reset(c.slist_append(nullptr, fmt::format("{}:{}:{}", req.host, req.port, ip).c_str()));
    c.easy_setopt(h, CURLOPT_RESOLVE, o.pin.get());
  }
  return o;
}

}  // namespace

platform::Error checkRequestURL(const std::string& url) {
  const auto curl = curlLibrary();
  if (!curl) return curl.error();
  const CurlLibrary& c = **curl;
  CURLU* u = c.url();
  if (!u) return errors::New("out of memory");
  const CURLUcode rc = c.url_set(u, CURLUPART_URL, url.c_str(), 0);
  c.url_cleanup(u);
  if (rc == CURLUE_OK) return platform::Error();
  return errors::New(fmt::format("parse {}: {}", platform::quote(url), c.url_strerror(rc)));
}

SessionPtr newSession() {
  const auto curl = curlLibrary();
  if (!curl) return nullptr;
  const CurlLibrary& c = **curl;
  SessionPtr s(new Session{&c, Easy(c.easy_init(), c.easy_cleanup), Multi(c.multi_init(), c.multi_cleanup)});
  if (!s->easy || !s->multi) return nullptr;
  c.multi_setopt(s->multi.get(), CURLMOPT_MAXCONNECTS, 1L);
  return s;
}

void SessionDeleter::operator()(Session* s) const { delete s; }

Result<FetchResult> fetch(const platform::Context& caller, const platform::Context& fetch_ctx,
                          const FetchRequest& req, Session& session) {
  const CurlLibrary& c = *session.curl;
  Transfer t;
  t.curl = &c;
  t.req = &req;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* const easy = session.easy.get();
  CURLM* const multi = session.multi.get();
  c.easy_reset(easy);  // options only: the idle connection stays
  const Options options = configure(c, easy, req, &t, errbuf);
  c.multi_add_handle(multi, easy);

  platform::Error interrupted;  // a connection limit that passed
  bool finished = false;
  CURLcode code = CURLE_OK;
  {
    // Cancellation ends the wait for socket activity at once.
    std::stop_callback wake(caller.stop_token(), [&c, multi] { c.multi_wakeup(multi); });
    const auto start = Clock::now();
    for (;;) {
      int running = 0;
      const CURLMcode mc = c.multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        std::snprintf(errbuf, sizeof errbuf, "%s", c.multi_strerror(mc));
        break;
      }
      if (running == 0 || fetch_ctx.done()) break;
      interrupted = phaseTimeout(c, easy, Clock::now() - start, t.head.done);
      if (interrupted) break;
      c.multi_poll(multi, nullptr, 0, static_cast<int>(pollWait(fetch_ctx).count()), nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = c.multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        finished = true;
        code = msg->data.result;
      }
    }
  }
  c.multi_remove_handle(multi, easy);
  c.easy_reset(easy);  // drops its pointers into options and errbuf

  if (t.refusal) return Fail(t.refusal);
  if (finished && code == CURLE_OK && t.head.done) return FetchResult{std::move(t.body), std::move(t.head.header)};
  if (t.socket_refusal) return Fail(classify(caller, fetch_ctx, t.socket_refusal, Failed::kOther));
  if (interrupted) return Fail(classify(caller, fetch_ctx, interrupted, Failed::kTimeout));
  if (!finished) {
    const platform::Error ended =
        fetch_ctx.err() ? fetch_ctx.err() : errors::New(errbuf[0] ? errbuf : "transfer interrupted");
    return Fail(classify(caller, fetch_ctx, ended, Failed::kOther));
  }
  const std::string message =
      errbuf[0] ? errbuf : (code == CURLE_OK ? "no response head" : c.easy_strerror(code));
  return Fail(classify(caller, fetch_ctx, errors::New(message), failedHow(code, message)));
}

}  // namespace zul::transport
