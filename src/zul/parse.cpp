/*
 * Turns raw cartridge bytes into a Cartridge. Validate's report gates the input first. The PNG
 * wrapper then yields the embedded zip, whose entries are split into manifest, signature and
 * resources. The manifest is checked against those resources and the cover digest before the parts
 * are moved into the result. The file also offers size-capped file reading and SHA-256 hex
 * hashing.
 */
#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "platform/digest.h"
#include "platform/fs.h"
#include "zul/cartridge.h"
#include "zul/evaluate.h"
#include "zul/payload.h"
#include "zul/validation_error.h"

namespace zul {

Result<Cartridge> Parse(std::string_view data) {
  Report report = Validate(data);
  // A failed report stops here, before any PNG or zip parsing, and carries the report's error and
  // detail.
  if (!report.valid) return Fail(errors::Make<ValidationError>(report.error, report.detail));
  ZUL_ASSIGN_OR_RETURN(cartridge::PNG png, cartridge::ParsePNG(data));
  ZUL_ASSIGN_OR_RETURN(std::vector<cartridge::File> entries, cartridge::ParseZIP(png.zip));
  const SplitPayload split = splitPayload(entries);
  const auto views = split.views();
  // The manifest check is told only whether a signature entry exists, not its bytes.
  ZUL_ASSIGN_OR_RETURN(manifest::Manifest m, manifest::Validate(split.manifest->data, views, png.h_cover,
                                                                split.signature != nullptr));
  Cartridge c;
  c.original = std::move(png.original);
  c.cover = std::move(png.cover);
  c.zip = std::move(png.zip);
  c.manifest = std::move(m);
  // Only resources become files; the manifest and signature entries are left out.
  for (const cartridge::File* f : split.resources) c.files.push_back({f->name, f->data});
  c.report = std::move(report);
  return c;
}

Result<std::string> ReadFile(const std::string& path) { return platform::ReadAtMost(path, kReadFileLimit); }

std::string hashBytes(std::string_view data) { return platform::Sha256Hex(data); }

}  // namespace zul
