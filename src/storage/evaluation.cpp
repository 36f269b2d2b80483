/*
 * Turns an evaluated cartridge into a catalogue record. It canonicalises the manifest's raw JSON,
 * copies the hash, byte size and manifest fields into CartridgeFacts, and stamps the record with
 * the current time.
 */
#include "storage/evaluation.h"

#include "identity/canonical.h"
#include "platform/time.h"

namespace zul::storage {

Result<Object> objectFromCartridge(const evaluation::Cartridge& cartridge, std::string source) {
  const manifest::Manifest& m = cartridge.manifest;
  ZUL_ASSIGN_OR_RETURN(std::string canonical, identity::Canonical(m.raw));
  CartridgeFacts facts;
  facts.hash = cartridge.report.h_png;
  // The size is the length of the original file bytes, not of the manifest.
  facts.size = static_cast<int64_t>(cartridge.original.size());
  facts.canonical_manifest = std::move(canonical);
  facts.manifest = m.value;
  facts.name = m.name;
  facts.title = m.title;
  facts.public_key = m.public_key;
  facts.version = m.version;
  facts.entrypoint = m.entrypoint;
  facts.profile = m.profile;
  facts.type = m.type;
  return objectFromFacts(facts, std::move(source), platform::Now());
}

ObjectEvaluator defaultObjectEvaluator() {
  return [](std::string_view bytes, const std::string& source) -> Result<std::optional<Object>> {
    auto cartridge = evaluation::Parse(bytes);
    // A parse failure is not an error here: its error is dropped and an empty optional is
    // returned, whereas a canonicalisation failure still propagates.
    if (!cartridge) return std::optional<Object>();
    ZUL_ASSIGN_OR_RETURN(Object object, objectFromCartridge(*cartridge, source));
    return std::optional<Object>(std::move(object));
  };
}

}  // namespace zul::storage
