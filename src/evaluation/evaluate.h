// Evaluation: the one place that decides whether bytes are a valid
// cartridge, and in which state.
#ifndef ZUL_EVALUATION_EVALUATE_H_
#define ZUL_EVALUATION_EVALUATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "evaluation/report.h"

namespace zul::evaluation {

// Runs the checks in order (structure, zip, manifest and integrity,
// signature, trust) and stops at the first failure, which the report
// carries as its error code, detail and a failed check. Never fails as an
// operation. trusted holds key identifiers; a signed cartridge whose key is
// among them is TRUSTED.
Report evaluate(const platform::Context& ctx, std::string_view data, const std::vector<std::string>& trusted);

Report Validate(std::string_view data);
Report ValidateContext(const platform::Context& ctx, std::string_view data);
Report Verify(std::string_view data, const std::vector<std::string>& trusted);

}  // namespace zul::evaluation

#endif  // ZUL_EVALUATION_EVALUATE_H_
