// Markdown pages: any source renders within the budgets or fails with a
// budget error, and its body holds only the renderer's own tags.
#include <cstddef>
#include <cstdint>

#include "page_check.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  auto doc = zul::renderer::Render(zul::fuzzing::PageCartridge("text", "index.md", page), "");
  if (!doc) {
    if (!zul::errors::Is(doc.error(), zul::renderer::RenderLimitExceeded())) __builtin_trap();
    return 0;
  }
  zul::fuzzing::CheckBody(doc->html);
  if (doc->links.size() > 128) __builtin_trap();
  return 0;
}
