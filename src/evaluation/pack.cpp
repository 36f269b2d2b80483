/*
 * Builds cartridges and takes them apart. PackParsed normalizes the cover, derives the key
 * identifier from the private key, has manifest::Prepare produce manifest bytes over the resources
 * and cover hash, and signs those bytes. It then assembles the ZIP (manifest first, resources by
 * name, signature last) inside the PNG and parses the result back, so it returns only what Parse
 * accepts. Pack keeps just the bytes. Unpack parses and hands the manifest, resources and
 * signature to security::Extract.
 */
#include <algorithm>

#include "cartridge/cover.h"
#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "identity/error.h"
#include "identity/key_id.h"
#include "identity/signed_document.h"
#include "security/extract.h"
#include "evaluation/cartridge.h"
#include "evaluation/payload.h"

namespace zul::evaluation {
namespace {

// The key identifier of a 64-byte private key's public half.
std::string publicKeyText(const std::string& private_key) {
  identity::PublicKey pub{};
  // Bytes 32 to 63 of the 64-byte key are copied as the public key; the size check in PackParsed
  // runs before this is called.
  std::copy_n(private_key.data() + 32, 32, reinterpret_cast<char*>(pub.data()));
  return identity::EncodePublicKey(pub);
}

}  // namespace

Result<std::string> Pack(std::string_view cover, std::string_view manifest_template,
                         const std::vector<Resource>& resources, const std::optional<std::string>& private_key,
                         int method) {
  ZUL_ASSIGN_OR_RETURN(Cartridge parsed, PackParsed(cover, manifest_template, resources, private_key, method));
  return std::move(parsed.original);
}

Result<Cartridge> PackParsed(std::string_view cover, std::string_view manifest_template,
                             const std::vector<Resource>& resources, const std::optional<std::string>& private_key,
                             int method) {
  ZUL_ASSIGN_OR_RETURN(std::string normalized, cartridge::NormalizeCover(cover));
  // The hash is taken of the normalized cover, which is what BuildPNG embeds, not of the input
  // image.
  const std::string h_cover = hashBytes(normalized);
  // This check must come before publicKeyText, which reads 64 bytes.
  if (private_key && private_key->size() != identity::kPrivateKeySize) {
    return Fail(identity::Failure(identity::kInvalidPrivateKey, "invalid Ed25519 private key size"));
  }
  const std::string public_key = private_key ? publicKeyText(*private_key) : "";

  std::vector<manifest::FileView> views;
  views.reserve(resources.size());
  for (const Resource& r : resources) views.push_back({r.name, r.data});
  ZUL_ASSIGN_OR_RETURN(manifest::Prepared prepared,
                       manifest::Prepare(manifest_template, views, h_cover, private_key.has_value(), public_key));

  std::string signature;
  if (private_key) {
    // The signature covers the exact prepared manifest bytes under the same domain that evaluation
    // verifies with.
    ZUL_ASSIGN_OR_RETURN(signature, identity::SignDocument(*private_key, identity::kManifestDomain, prepared.bytes));
  }

  std::vector<const Resource*> sorted;
  for (const Resource& r : resources) sorted.push_back(&r);
  // Sorting pointers avoids copying resource data; stable_sort keeps resources of equal name in
  // their input order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Resource* a, const Resource* b) { return a->name < b->name; });

  std::vector<cartridge::File> entries;
  entries.push_back({kManifestName, prepared.bytes});
  for (const Resource* r : sorted) entries.push_back({r->name, r->data});
  if (private_key) entries.push_back({kSignatureName, signature});

  ZUL_ASSIGN_OR_RETURN(std::string payload, cartridge::BuildZIP(entries, method));
  ZUL_ASSIGN_OR_RETURN(std::string out, cartridge::BuildPNG(normalized, payload));
  auto parsed = Parse(out);
  // A build that Parse refuses is reported with the "producer validation: " prefix on the parse
  // error.
  if (!parsed) return Fail(errors::Wrap(parsed.error(), "producer validation: "));
  return parsed;
}

Status Unpack(std::string_view data, const std::string& directory) {
  ZUL_ASSIGN_OR_RETURN(Cartridge c, Parse(data));
  std::vector<security::File> files;
  // The manifest is written from its raw bytes, so the file matches what was signed.
  files.push_back({kManifestName, c.manifest.raw});
  for (const Resource& r : c.files) files.push_back({r.name, r.data});
  // signature.sig is written only when the manifest names a public key.
  if (!c.manifest.public_key.empty()) files.push_back({kSignatureName, c.signature});
  return security::Extract(files, directory);
}

}  // namespace zul::evaluation
