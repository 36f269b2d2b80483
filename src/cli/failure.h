// The command line's own error kinds.
#ifndef ZUL_CLI_FAILURE_H_
#define ZUL_CLI_FAILURE_H_

#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/result.h"
#include "evaluation/report.h"
#include "evaluation/validation_error.h"

namespace zul::cli {

// A misuse of the command line detected by a handler: exit status 2. Its
// message is the inner error's message.
class usageFailure : public platform::ErrorNode {
 public:
  explicit usageFailure(Error inner) : inner_(std::move(inner)) {}
  std::string message() const override { return inner_.message(); }
  const Error* cause() const override { return &inner_; }

 private:
  Error inner_;
};

// Formats a message and wraps it as a usageFailure.
template <class... Args>
Error usagef(fmt::format_string<Args...> format, Args&&... args) {
  return errors::Make<usageFailure>(errors::New(fmt::format(format, std::forward<Args>(args)...)));
}

// A cartridge rejected after its report was printed: exit status 3 and no
// further output. Its message is the report's error code.
class reportFailure : public platform::ErrorNode {
 public:
  explicit reportFailure(evaluation::Report report) : report_(std::move(report)) {}
  std::string message() const override { return report_.error; }
  const evaluation::Report& report() const { return report_; }

 private:
  evaluation::Report report_;
};

// A failure whose lines the handler has printed already: the exit status is
// its cause's, and the dispatcher prints nothing more.
class printedFailure : public platform::ErrorNode {
 public:
  explicit printedFailure(Error inner) : inner_(std::move(inner)) {}
  std::string message() const override { return inner_.message(); }
  const Error* cause() const override { return &inner_; }

 private:
  Error inner_;
};

// The report failure of a cartridge refused with a ValidationError: its
// report carries the code and detail.
inline Error reportFailureOf(const evaluation::ValidationError& invalid) {
  evaluation::Report report;
  report.error = invalid.code();
  report.detail = invalid.detail();
  return errors::Make<reportFailure>(std::move(report));
}

}  // namespace zul::cli

#endif  // ZUL_CLI_FAILURE_H_
