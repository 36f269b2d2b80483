/*
 * Evaluates a cartridge through a fixed chain of checks: cancellation, PNG structure, ZIP,
 * manifest with integrity, signature, then trust. Each check adds one entry to the report, and the
 * chain stops at the first failure. Each stage feeds the next: the PNG parse gives the hashes and
 * the embedded ZIP, the ZIP entries are split into manifest, signature and other files, and the
 * validated manifest supplies the key the signature is checked against. Validate, ValidateContext
 * and Verify differ only in the context and trusted keys they pass.
 */
#include "zul/evaluate.h"

#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "manifest/manifest.h"
#include "zul/payload.h"
#include "zul/validation_error.h"

namespace zul {
namespace {

// Records a failed check and ends the evaluation. A ValidationError gives
// its own detail; its message would repeat the code.
Report fail(Report report, const char* check, const Error& err) {
  // The report is taken by value and given back, so callers return fail(std::move(report), ...).
  report.error = errorCode(err);
  const auto* validation = errors::As<ValidationError>(err);
  report.detail = validation != nullptr ? validation->detail() : err.message();
  // This is a prefix test: codes starting with "UNSUPPORTED_" map to the unsupported state, a code
  // equal to the not-zul state maps to that state, and any other code leaves the state as it was.
  if (report.error.rfind("UNSUPPORTED_", 0) == 0) {
    report.state = kStateUnsupported;
  } else if (report.error == kStateNotZul) {
    report.state = kStateNotZul;
  }
  report.checks.push_back({check, kFailed, report.error});
  return report;
}

void pass(Report& report, const char* check) { report.checks.push_back({check, kPassed, ""}); }

Metadata metadataOf(const manifest::Manifest& m) {
  return Metadata{m.name, m.title, m.profile, m.type, m.version, m.entrypoint, m.public_key};
}

// Marks a verified report TRUSTED when the signing key is among trusted.
Report applyTrust(Report report, const std::string& key_id, const std::vector<std::string>& trusted) {
  // Keys are compared as decoded values, not as text. A trusted entry that fails to decode fails
  // the whole trust check, unless a matching entry came before it and ended the loop.
  auto own = identity::DecodePublicKey(key_id);
  if (!own) return fail(std::move(report), "trust", own.error());
  for (const std::string& t : trusted) {
    auto other = identity::DecodePublicKey(t);
    if (!other) return fail(std::move(report), "trust", other.error());
    if (*other == *own) {
      report.state = kStateTrusted;
      break;
    }
  }
  return report;
}

}  // namespace

Report evaluate(const platform::Context& ctx, std::string_view data, const std::vector<std::string>& trusted) {
  Report report;
  // The context is checked once here; later stages do not receive it.
  if (Error e = ctx.err()) return fail(std::move(report), "structure", e);

  auto png = cartridge::ParsePNG(data);
  if (!png) return fail(std::move(report), "structure", png.error());
  report.h_png = png->h_png;
  report.h_zip = png->h_zip;
  report.h_cover = png->h_cover;
  report.width = png->width;
  report.height = png->height;
  pass(report, "structure");

  auto entries = cartridge::ParseZIP(png->zip);
  if (!entries) return fail(std::move(report), "zip", entries.error());
  pass(report, "zip");
  report.files = static_cast<int64_t>(entries->size());

  const SplitPayload split = splitPayload(*entries);
  if (!split.manifest) {
    return fail(std::move(report), "manifest",
                errors::Make<ValidationError>("INVALID_MANIFEST", "manifest.json is absent"));
  }
  const auto views = split.views();
  // The signature's presence is passed in, and this one call covers both the manifest and the
  // integrity checks, which is why two passes follow.
  auto m = manifest::Validate(split.manifest->data, views, png->h_cover, split.signature != nullptr);
  if (!m) return fail(std::move(report), "manifest", m.error());
  pass(report, "manifest");
  pass(report, "integrity");
  report.manifest = metadataOf(*m);

  // With no public key, the signature check does not apply, and the cartridge is valid without any
  // trust step.
  if (m->public_key.empty()) {
    report.checks.push_back({"signature", kNotApplicable, ""});
    report.state = kStateUnsigned;
    report.valid = true;
    return report;
  }
  // An absent signature is passed as empty text, so VerifyDocument makes the refusal.
  const std::string_view signature = split.signature ? std::string_view(split.signature->data) : "";
  if (Status st = identity::VerifyDocument(m->public_key, identity::kManifestDomain, split.manifest->data,
                                           signature);
      !st) {
    return fail(std::move(report), "signature", st.error());
  }
  pass(report, "signature");
  report.state = kStateVerified;
  report.valid = true;
  // With no trusted keys the state stays verified.
  if (trusted.empty()) return report;
  return applyTrust(std::move(report), m->public_key, trusted);
}

// Runs with a default-constructed Context and no trusted keys.
Report Validate(std::string_view data) { return evaluate(platform::Context(), data, {}); }

Report ValidateContext(const platform::Context& ctx, std::string_view data) { return evaluate(ctx, data, {}); }

Report Verify(std::string_view data, const std::vector<std::string>& trusted) {
  return evaluate(platform::Context(), data, trusted);
}

}  // namespace zul
