// ValidationError: a cartridge refused by evaluation, and the code of any
// evaluation failure.
#ifndef ZUL_EVALUATION_VALIDATION_ERROR_H_
#define ZUL_EVALUATION_VALIDATION_ERROR_H_

#include <string>

#include "platform/coded.h"

namespace zul::evaluation {

// The coded record of an evaluation's verdict. It is its own type because
// the commands answer it with the report (exit status 3), unlike the other
// coded failures; it prints "CODE" or "CODE: detail".
class ValidationError final : public platform::Coded {
 public:
  ValidationError(Code code, std::string detail) : Coded(code, std::move(detail)) {}
};

// The report code of a failure: a ValidationError's code; NOT_ZUL for an
// ordinary PNG; else the code of the first coded record in the chain; else
// IO_ERROR.
Code errorCode(const Error& err);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_VALIDATION_ERROR_H_
