/*
 * Decides whether bytes are a valid cartridge by running the checks in sequence, each needing the
 * one before: PNG structure, ZIP scan, manifest validation (which also covers integrity),
 * signature, then trust. evaluateParts fills a Parts with each parsed stage as it passes, so Parse
 * can reuse them without reading the bytes again. Every early exit goes through fail, which
 * records the failing check and error. evaluate, Validate, ValidateContext and Verify all call
 * evaluateParts without keeping resource contents and return only the report.
 */
#include "evaluation/evaluate.h"

#include "evaluation/parts.h"

#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "manifest/manifest.h"
#include "evaluation/payload.h"
#include "evaluation/validation_error.h"

namespace zul::evaluation {
namespace {

// Records a failed check and ends the evaluation. A ValidationError gives
// its own detail; its message would repeat the code.
Report fail(Report report, const char* check, const Error& err) {
  report.error = errorCode(err);
  const auto* validation = errors::As<ValidationError>(err);
  report.detail = validation != nullptr ? validation->detail() : err.message();
  // A code starting with UNSUPPORTED_ maps to the UNSUPPORTED state and NOT_ZUL to NOT_ZUL; any
  // other code leaves the state as it was, so a failure before the signature stage keeps the
  // INVALID default.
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
  auto own = identity::DecodePublicKey(key_id);
  // The cartridge's own key must decode before any comparison; if it does not, the failure is
  // recorded as a failed trust check.
  if (!own) return fail(std::move(report), "trust", own.error());
  // Trusted entries are tried in order, and an entry that does not decode ends the check even if a
  // later entry would match. Decoded keys are compared, not the identifier texts.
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

Parts evaluateParts(const platform::Context& ctx, std::string_view data, const std::vector<std::string>& trusted,
                         bool keep_resources) {
  Parts out;
  Report& report = out.report;
  // Each early return hands back the stages that already passed (png, entries), together with the
  // failed report.
  const auto failed = [&](const char* check, const Error& err) {
    report = fail(std::move(report), check, err);
    return std::move(out);
  };
  // A context that already reports an error fails the structure check before any parsing is done.
  if (Error e = ctx.err()) return failed("structure", e);

  auto png = cartridge::ParsePNG(data);
  if (!png) return failed("structure", png.error());
  report.h_png = png->h_png;
  report.h_zip = png->h_zip;
  report.h_cover = png->h_cover;
  report.width = png->width;
  report.height = png->height;
  pass(report, "structure");
  out.png = std::move(*png);

  cartridge::ScanOptions scan;
  scan.hash = true;
  // Hashes are computed during the scan and reach manifest validation through views(); without
  // keep_resources only the control files keep their content.
  if (!keep_resources) scan.keep = isControlFile;
  auto entries = cartridge::ScanZIP(out.png->zip, scan);
  if (!entries) return failed("zip", entries.error());
  pass(report, "zip");
  report.files = static_cast<int64_t>(entries->size());
  out.entries = std::move(*entries);

  // split holds pointers into out.entries, so out.entries must stay unchanged while split and
  // views are in use.
  const SplitPayload split = splitPayload(out.entries);
  if (!split.manifest) {
    return failed("manifest", errors::Make<ValidationError>("INVALID_MANIFEST", "manifest.json is absent"));
  }
  const auto views = split.views();
  // One call checks both the manifest and the resource hashes against it, which is why manifest
  // and integrity pass together.
  auto m = manifest::Validate(split.manifest->content(), views, out.png->h_cover, split.signature != nullptr);
  if (!m) return failed("manifest", m.error());
  pass(report, "manifest");
  pass(report, "integrity");
  report.manifest = metadataOf(*m);
  out.manifest = std::move(*m);
  const std::string& public_key = out.manifest->public_key;

  // No public key means unsigned: the signature check is not applicable, the report is valid and
  // trust is never consulted.
  if (public_key.empty()) {
    report.checks.push_back({"signature", kNotApplicable, ""});
    report.state = kStateUnsigned;
    report.valid = true;
    return out;
  }
  // A signed manifest without signature.sig is verified against an empty signature rather than
  // skipped.
  const std::string_view signature = split.signature ? split.signature->content() : "";
  if (Status st = identity::VerifyDocument(public_key, identity::kManifestDomain, split.manifest->content(),
                                           signature);
      !st) {
    return failed("signature", st.error());
  }
  pass(report, "signature");
  report.state = kStateVerified;
  report.valid = true;
  // With no trusted keys, no trust check is recorded and the state stays VERIFIED.
  if (!trusted.empty()) report = applyTrust(std::move(report), public_key, trusted);
  return out;
}

Report evaluate(const platform::Context& ctx, std::string_view data, const std::vector<std::string>& trusted) {
  return evaluateParts(ctx, data, trusted, false).report;
}

// With no trusted keys, a valid cartridge reports at best VERIFIED, never TRUSTED.
Report Validate(std::string_view data) { return evaluate(platform::Context(), data, {}); }

Report ValidateContext(const platform::Context& ctx, std::string_view data) { return evaluate(ctx, data, {}); }

Report Verify(std::string_view data, const std::vector<std::string>& trusted) {
  return evaluate(platform::Context(), data, trusted);
}

}  // namespace zul::evaluation
