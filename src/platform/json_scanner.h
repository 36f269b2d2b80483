// The lexer and syntax of the general JSON reader, shared by the value-tree
// reader (json_decode.h) and readers that bind known record shapes straight
// from the text. Both give the same syntax errors at the same places, since
// both walk the text through this one class.
#ifndef ZUL_PLATFORM_JSON_SCANNER_H_
#define ZUL_PLATFORM_JSON_SCANNER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace zul::platform {

class JsonScanner {
 public:
  // Deeper nesting than this is refused rather than recursed into; the files
  // and requests read here nest a few levels at most.
  static constexpr int kMaxDepth = 512;

  explicit JsonScanner(std::string_view text) : s_(text) {}

  // One whole value at nesting depth (0 for the document); leading white
  // space is skipped.
  Result<Json> value(int depth);

  void skipSpace() {
    while (!atEnd() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) pos_++;
  }
  bool atEnd() const { return pos_ >= s_.size(); }
  size_t pos() const { return pos_; }
  // The next byte; only when !atEnd().
  char peek() const { return s_[pos_]; }
  // True when the input ended before the value did.
  bool ranOut() const { return ran_out_; }

  // A string literal, at its opening quote; the decoded text (invalid UTF-8
  // becomes U+FFFD).
  Result<std::string> string();

  // Containers, piece by piece, with the messages value() gives. openObject
  // and openArray start at the opening bracket and set *empty when the
  // closing one follows at once (and is consumed).
  Status openObject(bool* empty);
  // The next member's key and its colon.
  Result<std::string> memberKey();
  // After a member's value: true when a comma follows, false at the closing
  // brace.
  Result<bool> memberEnd();
  Status openArray(bool* empty);
  // After an element: true when a comma follows, false at the closing
  // bracket.
  Result<bool> elementEnd();

  // "unexpected EOF", noting that the input ran out.
  Error unexpectedEnd();

 private:
  Error invalid(char c, std::string_view context);
  Result<Json> literal(std::string_view word, Json v);
  bool digit() const { return !atEnd() && s_[pos_] >= '0' && s_[pos_] <= '9'; }
  Result<Json> number();
  Result<uint32_t> hex4();
  Result<uint32_t> unicodeEscape();
  Result<Json> array(int depth);
  Result<Json> object(int depth);

  std::string_view s_;
  size_t pos_ = 0;
  bool ran_out_ = false;
};

// True when the member name key matches the ASCII field name exactly or
// without regard to case (ASCII letters, and U+017F and U+212A folding onto
// "s" and "k").
bool JsonNameMatches(std::string_view field, std::string_view key);

}  // namespace zul::platform

#endif  // ZUL_PLATFORM_JSON_SCANNER_H_
