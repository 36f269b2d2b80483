/*
 * Splits a multipart body into parts while reading it through one fixed-size buffer, so no body or
 * part is ever held whole. fill() pulls bytes from the body reader, readData() hands out the bytes
 * before the next delimiter, consumeDelimiter() steps over a boundary line and readHeaders()
 * parses the header block that follows. Callers alternate NextPart(), which discards any data of
 * the current part that was left unread, with ReadData() for the new part's content. The indices
 * start_, end_ and scanned_ and the optional found_ describe the buffer, and every step keeps them
 * in step. The first error is latched and returned again from then on.
 */
#include "localapi/multipart.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace zul::localapi {
namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kBlockEnd = "\r\n\r\n";

Error unexpectedEnd() { return errors::New("multipart: unexpected end of body"); }
Error malformedHeader() { return errors::New("multipart: malformed part header"); }
Error malformedBoundaryLine() { return errors::New("multipart: malformed boundary line"); }

// The token characters HTTP allows in a header name.
bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// ASCII-only case folding: "content-disposition" equals "Content-Disposition", but bytes outside
// A–Z must match exactly.
bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

// One header line without its CRLF: "Name: value". Sets *name and *value
// (surrounding blanks trimmed); false when it is not of that form or holds
// a control character other than the tab.
bool splitHeader(std::string_view line, std::string_view* name, std::string_view* value) {
  // A line without a colon, or with an empty name such as ": x", is refused.
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  *name = line.substr(0, colon);
  if (!std::all_of(name->begin(), name->end(), isTokenChar)) return false;
  std::string_view v = line.substr(colon + 1);
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
  }
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  *value = v;
  return true;
}

// The part a header block (each line ending in CRLF) describes.
Result<Part> parseHeaderBlock(std::string_view block) {
  // Headers other than Content-Disposition are skipped. Without a Content-Disposition header the
  // part keeps an empty name and filename.
  Part part;
  bool seen_disposition = false;
  while (!block.empty()) {
    size_t eol = block.find(kCRLF);  // the block ends in CRLF, so there is one
    std::string_view line = block.substr(0, eol);
    block.remove_prefix(eol + kCRLF.size());
    std::string_view name, value;
    if (!splitHeader(line, &name, &value)) return Fail(malformedHeader());
    if (!equalFold(name, "Content-Disposition")) continue;
    if (seen_disposition) return Fail("multipart: repeated Content-Disposition");
    seen_disposition = true;
    ZUL_ASSIGN_OR_RETURN(Disposition d, ParseDisposition(value));
    part.name = std::move(d.name);
    part.filename = std::move(d.filename);
  }
  return part;
}

}  // namespace

// delimiter_ includes the leading CRLF, so the CRLF before a boundary counts as part of the
// delimiter, not as data of the preceding part.
MultipartReader::MultipartReader(BodyReader body, std::string boundary)
    : body_(std::move(body)), delimiter_("\r\n--" + boundary), buf_(kBufferSize) {
  // A body may begin with its first boundary line; a CRLF in front lets one
  // search find it there as well as after a preamble.
  std::memcpy(buf_.data(), kCRLF.data(), kCRLF.size());
  end_ = kCRLF.size();
}

// Latches the error, so that later NextPart and ReadData calls return this same error without
// reading.
tl::unexpected<Error> MultipartReader::failed(Error err) {
  state_ = State::kFailed;
  error_ = err;
  return Fail(std::move(err));
}

// Reads more body bytes behind end_ and returns false once the body reader gives zero bytes. That
// end is remembered in eof_, so the reader is not called again.
Result<bool> MultipartReader::fill() {
  if (eof_) return false;
  // An emptied buffer is simply rewound. A full one has its unread tail moved to the front, and
  // scanned_ and found_ shift back by the same start_ so they still point at the same bytes.
  if (start_ == end_) {
    start_ = end_ = 0;
    scanned_ = 0;
  } else if (end_ == buf_.size()) {
    if (start_ == 0) return Fail("multipart: buffer full");  // the bounds above keep this from happening
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    scanned_ -= std::min(scanned_, start_);
    if (found_) *found_ -= start_;
    start_ = 0;
  }
  ZUL_ASSIGN_OR_RETURN(size_t n, body_(buf_.data() + end_, buf_.size() - end_));
  if (n == 0) {
    eof_ = true;
    return false;
  }
  // Clamped so that a reader reporting more bytes than the space it was given cannot push end_
  // past the buffer.
  end_ += std::min(n, buf_.size() - end_);
  return true;
}

// Returns up to n data bytes from before the next delimiter, returns 0 once start_ stands on that
// delimiter, and fails if the body ends first. With a null out the bytes are skipped rather than
// copied.
Result<size_t> MultipartReader::readData(std::string* out, size_t n) {
  for (;;) {
    if (!found_) {
      size_t from = std::max(scanned_, start_);
      std::string_view region(buf_.data() + from, end_ - from);
      size_t pos = region.find(delimiter_);
      if (pos != std::string_view::npos) {
        found_ = from + pos;
      } else {
        // A delimiter may still begin in the last bytes, once more arrive.
        size_t tail = std::min(region.size(), delimiter_.size() - 1);
        // Example: with delimiter "\r\n--AB" (6 bytes) and 100 bytes without a match, the last 5
        // bytes are held back and only 95 can be given out.
        scanned_ = end_ - tail;
      }
    }
    // Bytes before found_ are surely data. Without a match, only the bytes before scanned_ are.
    size_t avail = (found_ ? *found_ : scanned_) - start_;
    if (avail > 0) {
      size_t take = std::min(avail, n);
      if (out) out->append(buf_.data() + start_, take);
      start_ += take;
      return take;
    }
    if (found_) return 0;
    ZUL_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) return Fail(unexpectedEnd());
  }
}

// Called with start_ on a found delimiter. Returns true for the closing boundary "--", or false
// for an ordinary boundary, leaving start_ at the next part's headers.
Result<bool> MultipartReader::consumeDelimiter() {
  start_ += delimiter_.size();
  found_.reset();
  scanned_ = start_;
  // The boundary line ends in "--" (the closing one) or in optional blanks
  // and CRLF.
  size_t i = 0;  // offset from start_
  for (;;) {
    // "--" counts as the closing mark only directly after the boundary, before any blank.
    if (end_ - start_ >= 2 && i == 0 && buf_[start_] == '-' && buf_[start_ + 1] == '-') {
      start_ += 2;
      return true;
    }
    while (start_ + i < end_ && (buf_[start_ + i] == ' ' || buf_[start_ + i] == '\t')) ++i;
    // i is kept across fills, so blanks split over several reads still count against
    // kMaxBoundaryPadding. fill may move the buffer, but i is an offset from start_ and stays
    // valid.
    if (i > kMaxBoundaryPadding) return Fail(malformedBoundaryLine());
    if (start_ + i + 2 <= end_) {
      if (buf_[start_ + i] != '\r' || buf_[start_ + i + 1] != '\n') return Fail(malformedBoundaryLine());
      start_ += i + 2;
      scanned_ = start_;
      return false;
    }
    ZUL_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) return Fail(unexpectedEnd());
  }
}

// Parses the headers that begin at start_ and leaves start_ just after the blank line that ends
// them.
Result<Part> MultipartReader::readHeaders() {
  size_t searched = 0;  // offset from start_ up to which no block end begins
  for (;;) {
    std::string_view avail(buf_.data() + start_, end_ - start_);
    // A CRLF right at the start is an empty header block and gives a Part with no name.
    if (avail.size() >= kCRLF.size() && avail.substr(0, kCRLF.size()) == kCRLF) {
      start_ += kCRLF.size();  // no headers at all
      scanned_ = start_;
      return Part{};
    }
    // Only the first kMaxPartHeaders bytes are searched, which bounds how much of the buffer a
    // header block may take.
    std::string_view window = avail.substr(0, std::min(avail.size(), kMaxPartHeaders));
    // Backs up three bytes, so a terminator split across two fills (for example "\r\n" and then
    // "\r\n") is still found without rescanning the whole window.
    size_t from = searched >= kBlockEnd.size() - 1 ? searched - (kBlockEnd.size() - 1) : 0;
    size_t pos = window.find(kBlockEnd, from);
    if (pos != std::string_view::npos) {
      // Keeps the block's last CRLF, so every line, the last one included, ends in CRLF as
      // parseHeaderBlock needs.
      std::string_view block = window.substr(0, pos + kCRLF.size());
      start_ += pos + kBlockEnd.size();
      scanned_ = start_;
      return parseHeaderBlock(block);
    }
    searched = window.size();
    if (window.size() == kMaxPartHeaders) return Fail("multipart: part headers too long");
    ZUL_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) return Fail(unexpectedEnd());
  }
}

// Returns the next part's headers, or nullopt after the closing boundary. The first call also
// skips any preamble before the first boundary.
Result<std::optional<Part>> MultipartReader::NextPart() {
  if (state_ == State::kFailed) return Fail(error_);
  if (state_ == State::kDone) return std::nullopt;
  for (;;) {
    // Any data of the current part that the caller left unread is discarded here.
    auto n = readData(nullptr, std::numeric_limits<size_t>::max());
    if (!n) return failed(n.error());
    if (*n == 0) break;
  }
  auto closing = consumeDelimiter();
  if (!closing) return failed(closing.error());
  if (*closing) {
    state_ = State::kDone;
    return std::nullopt;
  }
  auto part = readHeaders();
  if (!part) return failed(part.error());
  state_ = State::kData;
  return std::optional<Part>(std::move(*part));
}

// Returns at most limit bytes of the current part. A result shorter than limit means the part's
// data has ended. When the state is not kData, as after the closing boundary, the result is empty.
Result<std::string> MultipartReader::ReadData(size_t limit) {
  if (state_ == State::kFailed) return Fail(error_);
  std::string out;
  if (state_ != State::kData) return out;
  while (out.size() < limit) {
    auto n = readData(&out, limit - out.size());
    if (!n) return failed(n.error());
    if (*n == 0) break;
  }
  return out;
}

}  // namespace zul::localapi
