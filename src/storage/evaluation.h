// The library's one need from cartridge evaluation, as a replaceable
// function: the rebuild scan re-evaluates every stored object file.
#ifndef ZUL_STORAGE_EVALUATION_H_
#define ZUL_STORAGE_EVALUATION_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "storage/records.h"
#include "evaluation/cartridge.h"

namespace zul::storage {

// Evaluates a cartridge file's bytes and makes its catalogue record with the
// given source label (objectFromFacts of the evaluated cartridge). Answers
// nullopt when the bytes fail evaluation, and an error when the record
// cannot be made (the manifest cannot be canonicalised).
using ObjectEvaluator =
    std::function<Result<std::optional<Object>>(std::string_view bytes, const std::string& source)>;

// The catalogue record of a cartridge that passed evaluation, made now with
// the given source label. Fails when the manifest's raw JSON cannot be
// canonicalised.
Result<Object> objectFromCartridge(const evaluation::Cartridge& cartridge, std::string source);

// The evaluator a library opened without one uses: evaluation::Parse, then
// objectFromCartridge. Bytes that fail evaluation give nullopt.
ObjectEvaluator defaultObjectEvaluator();

}  // namespace zul::storage

#endif  // ZUL_STORAGE_EVALUATION_H_
