// A streaming reader of multipart/form-data bodies, for cartridge uploads.
//
// The body passes through one fixed buffer: part data is handed out as it
// arrives, never held whole, and every search for a delimiter resumes where
// the last one stopped, so hostile input costs time linear in its length
// and memory bounded by the buffer. Lines end in CRLF; a boundary line may
// carry spaces or tabs before its CRLF; the preamble before the first
// boundary and the epilogue after the closing one are ignored (the epilogue
// is not read at all).
#ifndef ZUL_HTTP_MULTIPART_H_
#define ZUL_HTTP_MULTIPART_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::http {

// Reads up to n bytes into buf; 0 at the end of the body.
using BodyReader = std::function<Result<size_t>(char* buf, size_t n)>;

// Boundaries are 1 to 70 characters (digits, letters and '()+_,-./:=? and
// the space, not last).
inline constexpr size_t kMaxBoundary = 70;
// The header block of one part, its final empty line included.
inline constexpr size_t kMaxPartHeaders = 16384;
// A boundary line's transport padding and CRLF after the boundary.
inline constexpr size_t kMaxBoundaryPadding = 1024;

// The boundary of a "multipart/form-data" Content-Type (type and parameter
// names compared without regard to case, the value a token or a quoted
// string). Fails with "multipart: not multipart/form-data", "multipart:
// missing boundary", "multipart: invalid boundary" or "multipart: malformed
// Content-Type".
Result<std::string> FormBoundary(std::string_view content_type);

// What the Content-Disposition of a part says.
struct Disposition {
  std::string type;      // lower-cased, e.g. "form-data"
  std::string name;      // the "name" parameter; empty when absent
  std::string filename;  // the "filename" parameter; empty when absent
};

// Parses a Content-Disposition value: a token, then "; name=value" pairs
// whose values are tokens or quoted strings (a backslash takes the next
// character literally). Parameter names are compared without regard to
// case; a repeated one, an unterminated quote or a stray character fails
// with "multipart: malformed Content-Disposition". Unknown parameters are
// ignored.
Result<Disposition> ParseDisposition(std::string_view value);

// One part's headers.
struct Part {
  std::string name;      // the form field's name
  std::string filename;  // empty when the part is not a file
};

// The part a header block describes: lines "Name: value" each ending in
// CRLF (the block's final empty line not included). Only
// Content-Disposition is looked at; a line not of that form, or with a
// control character other than the tab, fails with "multipart: malformed
// part header", a second Content-Disposition with "multipart: repeated
// Content-Disposition".
Result<Part> ParsePartHeaders(std::string_view block);

class MultipartReader {
 public:
  // The buffer holds a whole header block and a delimiter besides.
  static constexpr size_t kBufferSize = 65536;

  MultipartReader(BodyReader body, std::string boundary);

  // Moves to the next part, skipping what is left of the current one, and
  // reads its headers; nullopt after the closing boundary. Only
  // Content-Disposition is looked at; other headers are checked for form
  // and dropped. Fails with "multipart: unexpected end of body" when the
  // body ends before the closing boundary, "multipart: part headers too
  // long", "multipart: malformed part header", "multipart: malformed
  // boundary line", a Content-Disposition error, or a read failure of the
  // body, after which every call fails the same way.
  Result<std::optional<Part>> NextPart();

  // Reads the current part's data up to limit bytes; a longer part is cut
  // at limit (the caller reads one byte beyond its bound to tell). The same
  // failures as NextPart.
  Result<std::string> ReadData(size_t limit);

 private:
  enum class State { kPreamble, kData, kDone, kFailed };

  // Keeps err as the answer to every later call.
  tl::unexpected<Error> failed(Error err);
  // Reads more of the body into the buffer, compacting it first when full.
  // False at the end of the body.
  Result<bool> fill();
  // Hands out up to n bytes of the current part into out; 0 once the part's
  // delimiter is next in the buffer.
  Result<size_t> readData(std::string* out, size_t n);
  // With the delimiter next in the buffer: consumes it and its line. True
  // when it was the closing boundary.
  Result<bool> consumeDelimiter();
  // Reads one part's header block, which starts at the buffer's start.
  Result<Part> readHeaders();

  BodyReader body_;
  std::string delimiter_;  // CRLF "--" boundary
  std::vector<char> buf_;
  size_t start_ = 0;  // unread bytes are [start_, end_)
  size_t end_ = 0;
  // No delimiter starts in [start_, scanned_); where one starts, when found.
  size_t scanned_ = 0;
  std::optional<size_t> found_;
  bool eof_ = false;
  State state_ = State::kPreamble;
  Error error_;
};

}  // namespace zul::http

#endif  // ZUL_HTTP_MULTIPART_H_
