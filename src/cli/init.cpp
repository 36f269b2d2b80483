// zul init: a new publication directory with a default cover, a first page
// and a manifest.
#include "cli/commands.h"
#include "cli/cover.h"
#include "cli/failure.h"
#include "cli/publication.h"
#include "manifest/manifest.h"
#include "platform/flags.h"
#include "platform/fs.h"
#include "evaluation/cartridge.h"

namespace zul::cli {
namespace {

// The static profile gets a minimal HTML page with the title as heading. Any other profile value,
// including the default text, gets a plain page whose first line is "# " and the title.
std::string entryPage(const std::string& profile, const std::string& title) {
  if (profile == "static") {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><main><h1>" + title +
           "</h1><p>Small files. Independent worlds.</p></main></body></html>\n";
  }
  return "# " + title + "\n\nSmall files. Independent worlds.\n";
}

// The three files are written in order, and the first failure stops the rest and is returned.
Status writeFiles(const platform::Directory& dir, const std::string& cover, const std::string& entry_name,
                  const std::string& entry, const std::string& manifest) {
  ZUL_RETURN_IF_ERROR(dir.WriteNew("cover.png", cover, 0600));
  ZUL_RETURN_IF_ERROR(dir.WriteNew(entry_name, entry, 0600));
  return dir.WriteNew("manifest.json", manifest, 0600);
}

}  // namespace

Status commandInit(const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags(
      "Usage: zul init [--name NAME] [--title TITLE] [--profile text|static] [--type TYPE] DIRECTORY", err);
  std::string name, title, profile, type;
  flags.String("name", &name, "", "publication identifier");
  flags.String("title", &title, "", "human title");
  flags.String("profile", &profile, "text", "text or static");
  flags.String("type", &type, "page", "semantic publication type");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  if (flags.args().size() != 1) return Fail(usagef("init requires exactly one directory"));
  const std::string dir = flags.args()[0];
  // An empty --name is derived from the directory with defaultName.
  if (name.empty()) name = defaultName(dir);
  if (title.empty()) title = "Zulane publication";

  const std::string entry_name = entryFile(profile);
  const std::string entry = entryPage(profile, title);
  ZUL_ASSIGN_OR_RETURN(std::string cover, makeCover());
  // The manifest is prepared from the entry page and the cover's hash before the directory exists,
  // so a cover or manifest error leaves nothing on disk.
  const manifest::FileView resources[] = {{entry_name, entry}};
  ZUL_ASSIGN_OR_RETURN(manifest::Prepared prepared,
                       manifest::Prepare(manifestTemplate(name, title, profile, type, 1), resources,
                                         evaluation::hashBytes(cover), false, ""));

  ZUL_ASSIGN_OR_RETURN(platform::Directory made, platform::Directory::MakeNew(dir, 0700));
  // On a write failure the new directory is removed whole. The removal's own error is discarded,
  // so the caller sees the write error.
  if (Status st = writeFiles(made, cover, entry_name, entry, prepared.bytes); !st) {
    (void)platform::RemoveTree(dir);
    return st;
  }
  out << "initialized " << dir << "\n";
  return {};
}

}  // namespace zul::cli
