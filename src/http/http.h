// The seam between the local server and the handlers behind it: a request
// that has passed the envelope, the response a handler fills in, and the
// shared ways of answering (JSON, errors, method checks, request bodies).
//
// Handlers never see a socket, so the API can be driven in tests and fuzz
// targets through a fake request.
#ifndef ZUL_HTTP_HTTP_H_
#define ZUL_HTTP_HTTP_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code.h"
#include "platform/context.h"
#include "platform/json.h"
#include "platform/json_decode.h"
#include "platform/result.h"

namespace zul::http {

// A request as a handler sees it.
class Request {
 public:
  virtual ~Request() = default;
  virtual std::string_view Method() const = 0;  // "GET", "POST", ...
  virtual std::string_view Path() const = 0;    // the exact path, without the query
  // The first value of a query parameter, decoded; empty when absent.
  virtual std::string Query(std::string_view name) const = 0;
  // A header's value (names compared without regard to case); empty when
  // absent. A header sent on several lines reads as their values joined by
  // ", ", as one line would carry them.
  virtual std::string_view Header(std::string_view name) const = 0;
  // Whether the request has the header at all, even with an empty value.
  virtual bool HasHeader(std::string_view name) const { return !Header(name).empty(); }
  // Reads up to n bytes of the body into buf; 0 at its end. Fails when the
  // connection fails or the request's time runs out.
  virtual Result<size_t> ReadBody(char* buf, size_t n) = 0;
  // Ends when the request's time runs out or the server shuts down.
  virtual const platform::Context& Ctx() const = 0;
};

// What a handler answers. The server writes it as one response.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order; Set replaces
  std::string body;

  // Sets a header, replacing an earlier value of the same name.
  void Set(std::string_view name, std::string_view value);
  // The value of a header set so far; empty when absent.
  std::string_view Get(std::string_view name) const;
};

// Answers one request: fills w and returns; may block (it runs on a thread
// of its own).
using Handler = std::function<void(Request& r, Response& w)>;

// Content-Type "application/json; charset=utf-8", status 200, the value as
// compact JSON followed by one newline.
void writeJSON(Response& w, const platform::Json& value);
// Answers 200 with text that is already the compact JSON of a value (an
// answer too large to hold as a value tree), followed by a newline.
void writeJSONText(Response& w, std::string text);
// The same content type, the given status and {"error": {"code", "message"}}.
void writeError(Response& w, int status, Code code, std::string_view message);
// True when the request has exactly that method; otherwise answers 405
// "METHOD_NOT_ALLOWED" with Allow set to expected.
bool method(Response& w, const Request& r, std::string_view expected);
// Reads at most 65,536 bytes of the body, decodes one JSON document and
// binds it into a record through fields (unknown members refused). Answers
// 400 "INVALID_JSON" and returns false when the handler must stop.
bool decodeJSON(Response& w, Request& r, std::string_view record,
                const std::vector<platform::JsonField>& fields);

}  // namespace zul::http

#endif  // ZUL_HTTP_HTTP_H_
