// zul doctor: a summary of the library's health, without the network.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"

namespace zul::cli {

Status commandDoctor(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream&) {
  if (!args.empty()) return Fail(usagef("doctor takes no arguments and performs no network connections"));
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  std::vector<storage::Issue> issues;
  ZUL_RETURN_IF_ERROR(lib->Verify(&issues));
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> objects, lib->List());
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Identity> identities, lib->Identities());
  int64_t bytes = 0;
  for (const storage::Object& o : objects) bytes += o.size;
  int64_t trusted = 0;
  for (const storage::Identity& id : identities) trusted += id.trusted ? 1 : 0;
  if (global.json) {
    using platform::Json;
    writeJSON(out, Json::Object({
                       {"data_directory", Json::String(lib->Root())},
                       {"issues", listOrNull(issues)},
                       {"known_identities", Json::Int(static_cast<int64_t>(identities.size()))},
                       {"network_consulted", Json::Bool(false)},
                       {"object_bytes", Json::Int(bytes)},
                       {"objects", Json::Int(static_cast<int64_t>(objects.size()))},
                       {"ok", Json::Bool(issues.empty())},
                       {"trusted_identities", Json::Int(trusted)},
                   }));
  } else {
    out << fmt::format(
        "objects: {} ({} bytes)\nknown identities: {} ({} trusted)\nintegrity issues: {}\nnetwork consulted: "
        "false\n",
        objects.size(), bytes, identities.size(), trusted, issues.size());
    writeIssueLines(out, issues);
  }
  if (!issues.empty()) return Fail("local integrity check failed");
  return {};
}

}  // namespace zul::cli
