// zul pack: a publication directory into a new cartridge file.
#include <fmt/format.h>

#include <vector>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/publication.h"
#include "identity/key_file.h"
#include "manifest/manifest.h"
#include "platform/flags.h"
#include "platform/fs.h"
#include "platform/json_decode.h"
#include "evaluation/cartridge.h"

namespace zul::cli {
namespace {

struct PackOptions {
  std::string cover, out, key;
  bool deflate = false;
  std::string name, title, profile, type;
  int64_t version = 1;
  std::string previous_release;
};

// Adds "previous_release" to an invented template, written again compact
// with members in sorted order.
Result<std::string> withPreviousRelease(const std::string& tmpl, const std::string& previous) {
  ZUL_ASSIGN_OR_RETURN(platform::Json doc, platform::DecodeJsonDocument(tmpl));
  auto& members = doc.members();
  std::erase_if(members, [](const platform::Json::Member& m) { return m.first == "previous_release"; });
  doc.add("previous_release", platform::Json::String(previous));
  return manifest::WriteCompactSorted(doc);
}

// The options that only shape an invented manifest, with the member each
// one would set and whether it decides the edition.
constexpr struct {
  const char* option;
  const char* member;
  bool edition;
} kTemplateOptions[] = {
    {"name", "name", false}, {"title", "title", false},    {"profile", "profile", false},
    {"type", "type", false}, {"version", "version", true}, {"previous-release", "previous_release", true},
};

// "a", "a and b", "a, b and c".
std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); i++) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// An author who packs again with --version 2 would otherwise get another
// version 1 without a word: says which given options the existing manifest
// overrides, and what a next edition needs.
void warnOverridden(const platform::FlagSet& flags, const std::string& manifest_path, std::ostream& err) {
  std::vector<std::string> options, members;
  bool edition = false;
  for (const auto& t : kTemplateOptions) {
    if (!flags.IsSet(t.option)) continue;
    options.push_back(fmt::format("--{}", t.option));
    members.push_back(fmt::format("\"{}\"", t.member));
    edition = edition || t.edition;
  }
  if (options.empty()) return;
  err << fmt::format("warning: {} exists, so pack ignores {}; set {} in it instead", display(manifest_path),
                     joinWords(options), joinWords(members));
  if (edition) {
    err << " (a next edition has \"version\" one above the previous edition's and \"previous_release\" "
           "set to \"sha256:\" and the previous cartridge's H_png)";
  }
  err << "\n";
}

// The manifest source: the directory's manifest.json when there is one,
// else a template made from the options.
Result<std::string> manifestSource(const std::string& dir, const PackOptions& o,
                                   const platform::FlagSet& flags, std::ostream& err) {
  ZUL_ASSIGN_OR_RETURN(std::optional<std::string> existing, readManifest(dir));
  if (existing) {
    warnOverridden(flags, dir + "/manifest.json", err);
    return std::move(*existing);
  }
  const std::string name = o.name.empty() ? defaultName(dir) : o.name;
  const std::string title = o.title.empty() ? "Zulane publication" : o.title;
  const std::string tmpl = manifestTemplate(name, title, o.profile, o.type, o.version);
  if (o.previous_release.empty()) return tmpl;
  return withPreviousRelease(tmpl, o.previous_release);
}

}  // namespace

Status commandPack(const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags(
      "Usage: zul pack --cover COVER.png --out OUTPUT.zul.png [--key IDENTITY.json] [--deflate] DIRECTORY",
      err);
  PackOptions o;
  flags.String("cover", &o.cover, "", "cover PNG (required)");
  flags.String("out", &o.out, "", "new cartridge path (required)");
  flags.String("key", &o.key, "", "private identity for signing");
  flags.Bool("deflate", &o.deflate, false, "use Deflate instead of Store");
  flags.String("name", &o.name, "", "name when manifest.json is absent");
  flags.String("title", &o.title, "", "title when manifest.json is absent");
  flags.String("profile", &o.profile, "text", "profile when manifest.json is absent");
  flags.String("type", &o.type, "page", "type when manifest.json is absent");
  flags.Int("version", &o.version, 1, "edition when manifest.json is absent");
  flags.String("previous-release", &o.previous_release, "", "previous H_png with sha256: prefix");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1 || o.cover.empty() || o.out.empty()) {
    return Fail(usagef("pack requires DIRECTORY, --cover, and --out"));
  }
  const std::string dir = flags.args()[0];

  ZUL_ASSIGN_OR_RETURN(std::string cover, evaluation::ReadFile(o.cover));
  ZUL_ASSIGN_OR_RETURN(std::string source, manifestSource(dir, o, flags, err));
  ZUL_ASSIGN_OR_RETURN(std::vector<ResourceFile> files, readResources(dir, o.cover));
  std::vector<evaluation::Resource> resources = asResources(std::move(files));
  std::optional<std::string> key;
  if (!o.key.empty()) {
    ZUL_ASSIGN_OR_RETURN(identity::KeyPair pair, identity::ReadKey(o.key));
    key = std::move(pair.private_key);
  }
  ZUL_ASSIGN_OR_RETURN(std::string cartridge, evaluation::Pack(cover, source, resources, key, o.deflate ? evaluation::kDeflate : evaluation::kStore));
  ZUL_RETURN_IF_ERROR(writeAtomicNew(o.out, cartridge));
  out << "created " << display(o.out) << " (" << cartridge.size() << " bytes)\n";
  return {};
}

}  // namespace zul::cli
