// Feeds arbitrary bytes to the strict decoding of every state file record
// (the browser's included) and of the configuration. Whatever a record
// accepts must encode to text that decodes again and encodes to the same
// text, and the catalogue encoder must write exactly what the plain encoding
// writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/browser_state.h"
#include "storage/config.h"
#include "storage/state_cache.h"
#include "storage/state_files.h"
#include "storage/states.h"

namespace {

using namespace zul::storage;

template <class R>
void roundTrip(std::string_view in) {
  R record;
  if (!decodeStrictJSON(in, &record)) return;
  const std::string once = encodeStateJSON(record);
  R again;
  if (!decodeStrictJSON(once, &again) || encodeStateJSON(again) != once) __builtin_trap();
  if constexpr (std::is_same_v<R, libraryState>) {
    catalogueEncoder enc;
    if (enc.encode(record) != once || enc.encode(again) != once) __builtin_trap();
  }
  if constexpr (std::is_same_v<R, Config>) (void)validateConfig(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  roundTrip<libraryState>(in);
  roundTrip<headState>(in);
  roundTrip<locationState>(in);
  roundTrip<identityState>(in);
  roundTrip<Config>(in);
  roundTrip<BrowserState>(in);
  return 0;
}
