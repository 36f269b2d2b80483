// One HTTPS exchange over libcurl, pinned to a checked address.
#ifndef ZUL_TRANSPORT_FETCH_H_
#define ZUL_TRANSPORT_FETCH_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/result.h"
#include "transport/dial.h"
#include "transport/response_head.h"
#include "transport/roots.h"

namespace zul::transport {

struct FetchRequest {
  std::string url;   // "https://" authority, path and query
  std::string host;  // the URL's host, without brackets
  uint16_t port = 443;
  DialPlan plan;  // the only address a socket may be opened to
  int64_t budget = 0;
  const Roots* roots = nullptr;  // extra trusted certificates, or none
};

struct FetchResult {
  std::string body;
  Header header;
};

// A libcurl handle pair. Its idle connection stays open after a fetch and
// is reused by the next fetch through the same session.
struct Session;
struct SessionDeleter {
  void operator()(Session* s) const;
};
using SessionPtr = std::unique_ptr<Session, SessionDeleter>;
// Null when libcurl cannot make the handles.
SessionPtr newSession();

// Nothing when libcurl accepts url as a request address, else its complaint.
platform::Error checkRequestURL(const std::string& url);

// Sends the GET and reads the answer. The head is judged as soon as it is
// complete (status, content encoding, declared length) and the body is held
// to budget + 1 bytes, so a refused answer costs no more than that.
Result<FetchResult> fetch(const platform::Context& caller, const platform::Context& fetch_ctx,
                          const FetchRequest& req, Session& session);

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_FETCH_H_
