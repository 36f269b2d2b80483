#include "storage/evaluation.h"

namespace zul::storage {

ObjectEvaluator defaultObjectEvaluator() {
  return [](std::string_view, const std::string&) -> Result<std::optional<Object>> {
    return Fail("cartridge evaluation is not available");
  };
}

}  // namespace zul::storage
