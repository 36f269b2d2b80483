// Markdown pages: any source renders within the budgets or fails with a
// budget error, and its body holds only the renderer's own tags.
#include <cstddef>
#include <cstdint>

#include "page_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zul::fuzzing::RenderAndCheck("text", "index.md", std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
