// zul library: lists, verifies or removes stored objects.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"

namespace zul::cli {
namespace {

// {"objects": [...]} (null when there are none) as writeJSON writes it,
// record by record from the catalogue as it stands, so that neither a copy
// of the catalogue nor a value tree of it is built. Each record's indented
// text is moved two levels deeper: JSON text holds no raw line break inside
// a string, so every line break in it is the layout's.
Status listObjectsJSON(storage::Library& lib, std::ostream& out) {
  bool any = false;
  ZUL_RETURN_IF_ERROR(lib.ForEachObject([&](const storage::Object& o) {
    out << (any ? ",\n    " : "{\n  \"objects\": [\n    ");
    any = true;
    const std::string text = platform::WriteJson(platform::ToJson(o), platform::JsonStyle::kIndented);
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start)) {
      out.write(text.data() + start, static_cast<std::streamsize>(nl - start));
      out << "\n    ";
    }
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
  }));
  out << (any ? "\n  ]\n}\n" : "{\n  \"objects\": null\n}\n");
  return {};
}

Status listObjects(storage::Library& lib, bool json, std::ostream& out) {
  if (json) return listObjectsJSON(lib, out);
  // Lines are written from the catalogue as it stands, without a copy of it.
  return lib.ForEachObject([&out](const storage::Object& o) {
    out << fmt::format("{} {} {} version={} verified={} bytes={}\n", display(o.hash), display(o.public_key),
                       display(o.name), o.version, o.verified, o.size);
  });
}

Status verifyObjects(storage::Library& lib, bool json, std::ostream& out) {
  std::vector<storage::Issue> issues;
  ZUL_RETURN_IF_ERROR(lib.Verify(&issues));
  if (json) {
    writeJSON(out, platform::Json::Object({
                       {"issues", listOrNull(issues)},
                       {"ok", platform::Json::Bool(issues.empty())},
                   }));
    return {};
  }
  out << fmt::format("{} integrity issues\n", issues.size());
  writeIssueLines(out, issues);
  return {};
}

}  // namespace

Status commandLibrary(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  // Listing, verifying and removing work with the catalogue alone.
  ZUL_ASSIGN_OR_RETURN(auto lib,
                       openLibrary(global.data_dir, global.offline, global.json, storage::Records::kCatalogue));
  const std::string action = args.empty() ? "list" : args[0];
  const size_t extra = args.empty() ? 0 : args.size() - 1;
  if (action == "list") {
    if (extra != 0) return Fail(usagef("library list takes no arguments"));
    return listObjects(*lib, global.json, out);
  }
  if (action == "verify") {
    if (extra != 0) return Fail(usagef("library verify takes no arguments"));
    return verifyObjects(*lib, global.json, out);
  }
  if (action == "remove") {
    if (extra != 1) return Fail(usagef("library remove requires an exact hash"));
    ZUL_RETURN_IF_ERROR(lib->Remove(stripHashPrefix(args[1])));
    out << "removed object bytes and catalog entry; high-water marks were preserved\n";
    return {};
  }
  return Fail(usagef("library action must be list, verify, or remove"));
}

}  // namespace zul::cli
