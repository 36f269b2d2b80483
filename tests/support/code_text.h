// The text of an error's code for test expectations: "" when its chain
// holds no coded record.
#ifndef ZUL_TESTS_SUPPORT_CODE_TEXT_H_
#define ZUL_TESTS_SUPPORT_CODE_TEXT_H_

#include <string>

#include "platform/coded.h"

namespace zul::testing_support {

inline std::string CodeText(const Error& err) {
  const auto code = errors::CodeOf(err);
  return code ? std::string(CodeName(*code)) : std::string();
}

}  // namespace zul::testing_support

#endif  // ZUL_TESTS_SUPPORT_CODE_TEXT_H_
