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

namespace zul::storage {

// Evaluates a cartridge file's bytes and makes its catalogue record with the
// given source label (objectFromFacts of the evaluated cartridge). Answers
// nullopt when the bytes fail evaluation, and an error when the record
// cannot be made (the manifest cannot be canonicalised).
using ObjectEvaluator =
    std::function<Result<std::optional<Object>>(std::string_view bytes, const std::string& source)>;

// The evaluator a library opened without one uses. Cartridge evaluation is
// not linked into the library yet, so it fails for any bytes with
// "cartridge evaluation is not available"; a rebuild that meets an object
// file then fails instead of dropping the object from the catalogue.
ObjectEvaluator defaultObjectEvaluator();

}  // namespace zul::storage

#endif  // ZUL_STORAGE_EVALUATION_H_
