// zul library: lists, verifies or removes stored objects.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"

namespace zul::cli {
namespace {

Status listObjects(storage::Library& lib, bool json, std::ostream& out) {
  if (json) {
    ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> objects, lib.List());
    writeJSON(out, platform::Json::Object({{"objects", listOrNull(objects)}}));
    return {};
  }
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
