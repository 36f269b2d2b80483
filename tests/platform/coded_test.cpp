/*
 * Checks how a coded error builds its message and how CodeOf finds the code in a chain of wrapped
 * errors.
 */
#include "platform/coded.h"

#include <gtest/gtest.h>

namespace zul::platform {
namespace {

TEST(CodedTest, MessageForms) {
  const Error cause = errors::New("stored entry has unequal sizes");
  struct Case {
    Error err;
    std::string message;
  };
  // The message is an optional prefix, the code name, then the detail or else the cause's message.
  // With neither, the code name stands alone, and a given detail wins over the cause.
  const Case cases[] = {
      {errors::WithCode(Code::kNotFound), "NOT_FOUND"},
      {errors::WithCode(Code::kNotFound, "gone"), "NOT_FOUND: gone"},
      {errors::Make<Coded>(Code::kInvalidZIP, "", cause, "zip"),
       "zip: INVALID_ZIP: stored entry has unequal sizes"},
      {errors::Make<Coded>(Code::kInvalidZIP, "", Error(), "zip"), "zip: INVALID_ZIP"},
      {errors::Make<Coded>(Code::kIOError, "detail wins", cause), "IO_ERROR: detail wins"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.message(), c.message);
}

TEST(CodedTest, CodeOfFindsTheFirstCodedRecord) {
  const Error inner = errors::WithCode(Code::kTimeout, "late");
  // The outer coded error wraps a plain wrap of the inner one, so the chain holds two codes.
  const Error outer = errors::Make<Coded>(Code::kInvalidIndex, "", errors::Wrap(inner, "fetch: "));
  // The outermost code is found first: INVALID_INDEX, not the inner TIMEOUT.
  EXPECT_EQ(errors::CodeOf(errors::Wrap(outer, "top: ")), Code::kInvalidIndex);
  EXPECT_EQ(errors::CodeOf(errors::Wrap(inner, "top: ")), Code::kTimeout);
  // An error whose text merely looks like a code name carries no code, and an empty Error has none
  // either.
  EXPECT_EQ(errors::CodeOf(errors::New("NOT_FOUND")), std::nullopt) << "text never decides";
  EXPECT_EQ(errors::CodeOf(Error()), std::nullopt);
}

}  // namespace
}  // namespace zul::platform
