// Feeds arbitrary bodies to the multipart reader. The first byte chooses how
// many bytes each read of the body hands out, the second how much of each
// part is read, and the text up to the first newline is the Content-Type
// (boundary "b" when it names none). Reading in small pieces must give
// exactly what reading in one piece gives, and no part may yield more than
// was asked for or than the body held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "http/multipart.h"

namespace {

using zul::http::MultipartReader;

std::vector<std::string> readForm(std::string_view body, const std::string& boundary, size_t chunk, size_t limit) {
  size_t pos = 0;
  MultipartReader reader(
      [&](char* buf, size_t n) -> zul::Result<size_t> {
        size_t take = std::min({n, chunk, body.size() - pos});
        std::memcpy(buf, body.data() + pos, take);
        pos += take;
        return take;
      },
      boundary);
  std::vector<std::string> out;
  size_t data_bytes = 0;
  for (;;) {
    auto part = reader.NextPart();
    if (!part) {
      out.push_back("error: " + part.error().message());
      break;
    }
    if (!*part) break;
    auto data = reader.ReadData(limit);
    if (!data) {
      out.push_back("error: " + data.error().message());
      break;
    }
    if (data->size() > limit) __builtin_trap();
    data_bytes += data->size();
    if (data_bytes > body.size()) __builtin_trap();
    out.push_back((*part)->name + "\n" + (*part)->filename + "\n" + *data);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t chunk = 1 + data[0] % 16;
  const size_t limit = data[1] < 200 ? data[1] : std::numeric_limits<size_t>::max();
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t eol = rest.find('\n');
  if (eol == std::string_view::npos) return 0;
  auto boundary = zul::http::FormBoundary(rest.substr(0, eol));
  const std::string_view body = rest.substr(eol + 1);
  const std::string b = boundary ? *boundary : "b";
  if (readForm(body, b, chunk, limit) != readForm(body, b, body.size() + 1, limit)) __builtin_trap();
  return 0;
}
