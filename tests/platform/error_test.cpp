/*
 * Tests errors built as chains of records: Wrap puts text before or after a cause, Make puts a
 * custom ErrorNode subclass into the chain, Is finds one particular error through every link, and
 * As returns the first record of a requested type. It also checks that a failed Result passes
 * unchanged through nested calls.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include "platform/result.h"

namespace zul::platform {
namespace {

// A chain record whose message puts its code in front of the cause's message. cause() hands out
// the stored Error, which lets Is and As walk past this record to the ones inside it.
class CodedError : public ErrorNode {
 public:
  CodedError(std::string code, Error cause) : code_(std::move(code)), cause_(std::move(cause)) {}
  std::string message() const override { return code_ + ": " + cause_.message(); }
  const Error* cause() const override { return &cause_; }
  const std::string& code() const { return code_; }

 private:
  std::string code_;
  Error cause_;
};

TEST(ErrorTest, SentinelIsFoundThroughSeveralWraps) {
  const Error sentinel = errors::New("NOT_FOUND");
  const Error lookalike = errors::New("NOT_FOUND");
  Error e = errors::Wrap(sentinel, "", ": no object abc");
  e = errors::Make<CodedError>("IO_ERROR", e);
  e = errors::Wrap(e, "import x: ");

  // The layers compose outermost first: "import x: " + "IO_ERROR: " + "NOT_FOUND" + ": no object
  // abc".
  EXPECT_EQ(e.message(), "import x: IO_ERROR: NOT_FOUND: no object abc");
  EXPECT_TRUE(errors::Is(e, sentinel));
  EXPECT_FALSE(errors::Is(e, lookalike)) << "identity, not text, decides";
  EXPECT_FALSE(errors::Is(errors::New("x"), sentinel));
}

TEST(ErrorTest, AsFindsTheFirstRecordOfItsType) {
  Error inner = errors::Make<CodedError>("INNER", errors::New("cause"));
  Error outer = errors::Make<CodedError>("OUTER", errors::Wrap(inner, "ctx: "));
  const CodedError* found = errors::As<CodedError>(errors::Wrap(outer, "top: "));
  ASSERT_NE(found, nullptr);
  // Both records are CodedError. Walking down from the top wrap, the outer one is reached first,
  // so its code is the one returned.
  EXPECT_EQ(found->code(), "OUTER");
  EXPECT_EQ(errors::As<CodedError>(errors::New("plain")), nullptr);
}

TEST(ErrorTest, ResultPropagation) {
  const auto half = [](int n) -> Result<int> {
    if (n % 2) return Fail("odd");
    return n / 2;
  };
  const auto quarter = [&](int n) -> Result<int> {
    ZUL_ASSIGN_OR_RETURN(int h, half(n));
    return half(h);
  };
  EXPECT_EQ(*quarter(8), 2);
  // quarter(6) first gets half(6) = 3, then half(3) fails with "odd". That error is returned as
  // quarter's own, with no added text.
  ASSERT_FALSE(quarter(6));
  EXPECT_EQ(quarter(6).error().message(), "odd");
}

}  // namespace
}  // namespace zul::platform
