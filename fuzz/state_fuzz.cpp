// Feeds arbitrary bytes to the strict decoding of every state file record
// (the browser's included) and of the configuration. Whatever a record
// accepts must encode to text that decodes again and encodes to the same
// text. For the four library state files, the shape decoder, its check that
// keeps no entries and the encoder (whole or in pieces) must agree with the
// general reader and writer: the same error text for every refused input,
// the same record for every accepted one, the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "storage/browser_state.h"
#include "storage/config.h"
#include "storage/state_codec.h"
#include "storage/state_files.h"
#include "storage/states.h"

namespace {

using namespace zul::storage;

// The flag that tells a required map from null, which the text does not show.
bool present(const libraryState& s) { return s.objects_present; }
bool present(const headState& s) { return s.heads_present; }
bool present(const locationState& s) { return s.bindings_present; }
bool present(const identityState& s) { return s.identities_present; }

template <class R>
void roundTrip(std::string_view in) {
  R record;
  auto general = decodeStrictJSON(in, &record);
  if constexpr (std::is_same_v<R, libraryState> || std::is_same_v<R, headState> ||
                std::is_same_v<R, locationState> || std::is_same_v<R, identityState>) {
    R shaped;
    auto fast = decodeState(in, &shaped);
    if (general.has_value() != fast.has_value()) __builtin_trap();
    if (!general && general.error().message() != fast.error().message()) __builtin_trap();
    // The check that keeps no entries accepts and refuses the same.
    R checked;
    auto check = checkState(in, &checked);
    if (general.has_value() != check.has_value()) __builtin_trap();
    if (!general && general.error().message() != check.error().message()) __builtin_trap();
    if (general) {
      if (checked.format != record.format || present(checked) != present(record)) __builtin_trap();
      std::string text;
      encodeState(shaped, &text);
      if (text != encodeStateJSON(record) || present(shaped) != present(record)) __builtin_trap();
      std::string streamed;
      auto sent = encodeState(shaped, [&](std::string_view piece) -> zul::Status {
        streamed += piece;
        return {};
      });
      if (!sent || streamed != text) __builtin_trap();
    }
  }
  if (!general) return;
  const std::string once = encodeStateJSON(record);
  R again;
  if (!decodeStrictJSON(once, &again) || encodeStateJSON(again) != once) __builtin_trap();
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
