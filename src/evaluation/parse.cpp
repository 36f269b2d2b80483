/*
 * Parse runs one evaluation that keeps every resource and uses no trusted keys, then copies the
 * results into a Cartridge that owns them. The file functions read at most kReadFileLimit bytes.
 */
#include "platform/digest.h"
#include "platform/fs.h"
#include "evaluation/cartridge.h"
#include "evaluation/parts.h"
#include "evaluation/payload.h"
#include "evaluation/validation_error.h"

namespace zul::evaluation {

Result<Cartridge> Parse(std::string_view data) {
  Parts e = evaluateParts(platform::Context(), data, {}, true);
  // An invalid report becomes a ValidationError carrying the report's code and detail.
  if (!e.report.valid) return Fail(errors::Make<ValidationError>(e.report.error, e.report.detail));
  Cartridge c;
  // The bytes are copied because the parts hold views into data, which the caller may free.
  c.original.assign(data);
  c.cover = e.png->Cover();
  c.zip.assign(e.png->zip);
  c.manifest = std::move(*e.manifest);
  for (cartridge::Entry& f : e.entries) {
    // Deflated entries own their expanded buffer, which is moved; stored entries are views and are
    // copied.
    std::string content = f.deflated ? std::move(f.expanded) : std::string(f.stored);
    if (f.name == kSignatureName) {
      c.signature = std::move(content);
    } else if (f.name != kManifestName) {
      c.files.push_back({std::string(f.name), std::move(content)});
    }
  }
  c.report = std::move(e.report);
  return c;
}

Result<std::string> ReadFile(const std::string& path) { return platform::ReadAtMost(path, kReadFileLimit); }

Result<platform::FileView> ViewFile(const std::string& path) { return platform::ViewAtMost(path, kReadFileLimit); }

std::string hashBytes(std::string_view data) { return platform::Sha256Hex(data); }

}  // namespace zul::evaluation
