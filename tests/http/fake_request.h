// A request without a socket, for driving handlers directly.
#ifndef ZUL_TESTS_HTTP_FAKE_REQUEST_H_
#define ZUL_TESTS_HTTP_FAKE_REQUEST_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "http/http.h"

namespace zul::http::testing {

// Serves its public fields as the request and hands body out through ReadBody, with offset_
// recording how far the body has been consumed.
class FakeRequest : public Request {
 public:
  std::string method = "GET";
  std::string path = "/";
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  size_t chunk = 7;  // bytes handed out per ReadBody, so readers must loop
  // While set, every ReadBody fails with "i/o timeout" and consumes nothing.
  bool fail_reads = false;
  // Counts every ReadBody call, failed ones included.
  size_t read_calls = 0;
  platform::Context ctx;

  std::string_view Method() const override { return method; }
  std::string_view Path() const override { return path; }
  // Query names compare exactly; the first match wins and a missing name gives "".
  std::string Query(std::string_view name) const override {
    for (const auto& [k, v] : query) {
      if (k == name) return v;
    }
    return "";
  }
  std::string_view Header(std::string_view name) const override {
    for (const auto& [k, v] : headers) {
      // Header names compare case-insensitively; the first match wins and a missing header gives
      // an empty view.
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return {};
  }
  Result<size_t> ReadBody(char* buf, size_t n) override {
    ++read_calls;
    if (fail_reads) return Fail("i/o timeout");
    // k is 0 once the body is used up, which readers take as its end.
    size_t k = std::min({n, chunk, body.size() - offset_});
    std::memcpy(buf, body.data() + offset_, k);
    offset_ += k;
    return k;
  }
  const platform::Context& Ctx() const override { return ctx; }
  size_t consumed() const { return offset_; }

 private:
  size_t offset_ = 0;
};

}  // namespace zul::http::testing

#endif  // ZUL_TESTS_HTTP_FAKE_REQUEST_H_
