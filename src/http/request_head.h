// Internal: a request head as the server reads it. The parser settings live
// here so that the connections and the request fuzz target parse alike.
#ifndef ZUL_HTTP_REQUEST_HEAD_H_
#define ZUL_HTTP_REQUEST_HEAD_H_

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"

namespace zul::http {

// Bodies are never held by the parser: they stream into the handler's
// buffers through ReadBody.
using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Limits the request line and header fields to header_bytes and lifts the
// parser's own body limit: handlers bound what they read.
void configureParser(RequestParser& parser, size_t header_bytes);

// What a handler may ask of a request, copied out of the parser so that
// nothing the connection does later (trailer fields of a chunked body)
// changes it under the handler.
struct RequestHead {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // the request target: path and query
  std::vector<std::pair<std::string, std::string>> fields;
  unsigned version = 11;  // 10 or 11
  bool expect_continue = false;
};

// The head of a parsed request, with the values of a field sent on several
// lines joined by ", " in one field.
RequestHead copyHead(const RequestParser& parser);

// Whether the head's framing can be trusted: 0 when the request may be
// served, else the status of a plain answer after which the connection
// closes, because where the body ends (and so where the next request
// begins) would be a guess:
//   400 for more than one Host line, for Transfer-Encoding beside
//       Content-Length, and for codings whose final one is not chunked or
//       that apply chunked twice;
//   501 for any other coding before the final chunked: chunked is all
//       this server decodes.
int refuseHead(const RequestParser& parser);

// The first value of name in a query string, with "+" read as a space and
// percent escapes decoded; pairs with a bad escape or a ";" are skipped.
std::string queryValue(std::string_view query, std::string_view name);

// A request whose method, path, query and headers come from a head; the
// body and the context are left to the transport. The target is read in
// origin form ("/path?query") or absolute form ("http://host:port/path?
// query", where an empty path is "/" and the authority stands for Host).
class HeadRequest : public Request {
 public:
  explicit HeadRequest(RequestHead head);
  HeadRequest(const HeadRequest&) = delete;
  HeadRequest& operator=(const HeadRequest&) = delete;
  std::string_view Method() const override { return head_.method; }
  std::string_view Path() const override { return path_; }
  std::string Query(std::string_view name) const override;
  std::string_view Header(std::string_view name) const override;
  bool HasHeader(std::string_view name) const override;
  const RequestHead& head() const { return head_; }

 private:
  const std::string* field(std::string_view name) const;

  RequestHead head_;
  std::string_view path_;
  std::string_view query_;
  // An absolute-form target ("http://host:port/path") names the server:
  // its authority stands for the Host field.
  bool absolute_ = false;
  std::string_view authority_;
};

}  // namespace zul::http

#endif  // ZUL_HTTP_REQUEST_HEAD_H_
