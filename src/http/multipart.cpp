/*
 * Splits a multipart body read through a BodyReader into parts inside one fixed buffer, where
 * [start_, end_) is unread data. NextPart drains the rest of the current part (or the preamble)
 * through readData, then consumeDelimiter reads the boundary line and readHeaders parses the next
 * header block. ReadData copies part bytes up to the delimiter. The scanned_ and found_ marks
 * carry delimiter searches across calls, and fill keeps them valid when it compacts the buffer.
 * The first failure is stored and returned by every later call.
 */
#include "http/multipart.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace zul::http {
namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kBlockEnd = "\r\n\r\n";

Error unexpectedEnd() { return errors::New("multipart: unexpected end of body"); }
Error malformedBoundaryLine() { return errors::New("multipart: malformed boundary line"); }

}  // namespace

MultipartReader::MultipartReader(BodyReader body, std::string boundary)
    : body_(std::move(body)), delimiter_("\r\n--" + boundary), buf_(kBufferSize) {
  // A body may begin with its first boundary line; a CRLF in front lets one
  // search find it there as well as after a preamble.
  std::memcpy(buf_.data(), kCRLF.data(), kCRLF.size());
  // The seeded CRLF counts as unread, so a boundary on the body's first line matches the delimiter
  // with no preamble before it.
  end_ = kCRLF.size();
}

tl::unexpected<Error> MultipartReader::failed(Error err) {
  state_ = State::kFailed;
  error_ = err;
  return Fail(std::move(err));
}

Result<bool> MultipartReader::fill() {
  if (eof_) return false;
  // A drained buffer is reset rather than compacted, which clears the search mark as well.
  if (start_ == end_) {
    start_ = end_ = 0;
    scanned_ = 0;
  } else if (end_ == buf_.size()) {
    if (start_ == 0) return Fail("multipart: buffer full");  // the bounds above keep this from happening
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    // Compaction shifts the unread bytes to offset 0, so every offset into the buffer drops by the
    // old start_.
    scanned_ -= std::min(scanned_, start_);
    if (found_) *found_ -= start_;
    start_ = 0;
  }
  ZUL_ASSIGN_OR_RETURN(size_t n, body_(buf_.data() + end_, buf_.size() - end_));
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += std::min(n, buf_.size() - end_);
  return true;
}

Result<size_t> MultipartReader::readData(std::string* out, size_t n) {
  for (;;) {
    if (!found_) {
      // Resumes after the bytes already known to hold no delimiter start instead of searching them
      // again.
      size_t from = std::max(scanned_, start_);
      std::string_view region(buf_.data() + from, end_ - from);
      size_t pos = region.find(delimiter_);
      if (pos != std::string_view::npos) {
        found_ = from + pos;
      } else {
        // A delimiter may still begin in the last bytes, once more arrive.
        size_t tail = std::min(region.size(), delimiter_.size() - 1);
        // With boundary "ab" the delimiter is "\r\n--ab" (6 bytes), so the last 5 bytes stay
        // unreleased until more data shows whether they open a delimiter.
        scanned_ = end_ - tail;
      }
    }
    // Only bytes before the delimiter or the withheld tail are handed out; with nothing to hand
    // out and no delimiter, the body is read further.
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

Result<bool> MultipartReader::consumeDelimiter() {
  start_ += delimiter_.size();
  found_.reset();
  scanned_ = start_;
  // The boundary line ends in "--" (the closing one) or in optional blanks
  // and CRLF.
  size_t i = 0;  // offset from start_
  for (;;) {
    // "--" counts as the closing marker only directly after the boundary, before any padding.
    if (end_ - start_ >= 2 && i == 0 && buf_[start_] == '-' && buf_[start_ + 1] == '-') {
      start_ += 2;
      return true;
    }
    while (start_ + i < end_ && (buf_[start_ + i] == ' ' || buf_[start_ + i] == '\t')) ++i;
    // i is kept across refills, so padding split over several reads is counted toward the same
    // limit.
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

Result<Part> MultipartReader::readHeaders() {
  size_t searched = 0;  // offset from start_ up to which no block end begins
  for (;;) {
    std::string_view avail(buf_.data() + start_, end_ - start_);
    // A CRLF straight after the boundary line is the empty line of an empty header block.
    if (avail.size() >= kCRLF.size() && avail.substr(0, kCRLF.size()) == kCRLF) {
      start_ += kCRLF.size();  // no headers at all
      scanned_ = start_;
      return Part{};
    }
    std::string_view window = avail.substr(0, std::min(avail.size(), kMaxPartHeaders));
    // Backs up 3 bytes so a CRLFCRLF split across two refills is still found.
    size_t from = searched >= kBlockEnd.size() - 1 ? searched - (kBlockEnd.size() - 1) : 0;
    size_t pos = window.find(kBlockEnd, from);
    if (pos != std::string_view::npos) {
      // The block keeps its last header line's CRLF but not the empty line, as ParsePartHeaders
      // expects.
      std::string_view block = window.substr(0, pos + kCRLF.size());
      start_ += pos + kBlockEnd.size();
      scanned_ = start_;
      return ParsePartHeaders(block);
    }
    searched = window.size();
    // A full window with no block end means the headers exceed kMaxPartHeaders.
    if (window.size() == kMaxPartHeaders) return Fail("multipart: part headers too long");
    ZUL_ASSIGN_OR_RETURN(bool more, fill());
    if (!more) return Fail(unexpectedEnd());
  }
}

Result<std::optional<Part>> MultipartReader::NextPart() {
  if (state_ == State::kFailed) return Fail(error_);
  if (state_ == State::kDone) return std::nullopt;
  for (;;) {
    // Discards the preamble or the unread rest of the current part, up to its delimiter.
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

Result<std::string> MultipartReader::ReadData(size_t limit) {
  if (state_ == State::kFailed) return Fail(error_);
  std::string out;
  // Before the first part and after the closing boundary there is no part data, so an empty string
  // is returned.
  if (state_ != State::kData) return out;
  while (out.size() < limit) {
    auto n = readData(&out, limit - out.size());
    if (!n) return failed(n.error());
    if (*n == 0) break;
  }
  return out;
}

}  // namespace zul::http
