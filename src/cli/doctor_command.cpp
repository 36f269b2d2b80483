// zul doctor: a summary of the library's health, without the network.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/config_checks.h"
#include "cli/failure.h"
#include "cli/library_output.h"
#include "cli/open_library.h"
#include "cli/output.h"

namespace zul::cli {
namespace {

// text as one shell word: bare when it holds only safe bytes, else in
// single quotes.
std::string shellWord(const std::string& text) {
  bool bare = !text.empty();
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_-./:=@%+,").find(c) != std::string_view::npos;
    bare = bare && safe;
  }
  if (bare) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// How to repair what can be repaired: an object file outside the catalogue
// (a writer killed between storing it and recording it) is catalogued by
// importing that very file, which keeps its bytes and decides its head as
// an import does. Written to standard error, so that the report on
// standard output keeps its form.
void writeRepairHints(std::ostream& err, const std::string& root, const std::vector<storage::Issue>& issues) {
  for (const storage::Issue& i : issues) {
    if (i.code != "UNINDEXED_OBJECT" || i.path.empty()) continue;
    err << fmt::format("repair: {} is not in the catalogue; add it with: zul --data-dir {} import {}\n", i.hash,
                       shellWord(root), shellWord(i.path));
  }
}

}  // namespace

Status commandDoctor(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) return Fail(usagef("doctor takes no arguments and performs no network connections"));
  ZUL_ASSIGN_OR_RETURN(auto lib,
                       openLibrary(global.data_dir, global.offline, global.json, storage::Records::kIdentities));
  std::vector<storage::Issue> issues;
  ZUL_RETURN_IF_ERROR(lib->Verify(&issues));
  // Counted and added up from the catalogue as it stands, without a copy.
  int64_t objects = 0;
  int64_t bytes = 0;
  bool sizes_valid = true;
  ZUL_RETURN_IF_ERROR(lib->ForEachObject([&](const storage::Object& o) {
    objects++;
    sizes_valid = sizes_valid && storage::addSize(&bytes, o.size);
  }));
  if (!sizes_valid) return Fail("invalid object sizes in the catalogue");
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Identity> identities, lib->Identities());
  // A CA file or local origin that every fetch would refuse is found here,
  // without a fetch.
  for (storage::Issue& i : configIssues(lib->Config(), lib->Root() + "/config.json")) {
    issues.push_back(std::move(i));
  }
  int64_t trusted = 0;
  for (const storage::Identity& id : identities) trusted += id.trusted ? 1 : 0;
  // Temporaries of writers that died, removed while opening and verifying;
  // shown only when there were some.
  const std::vector<std::string> removed = lib->RemovedTemporaries();
  if (global.json) {
    using platform::Json;
    Json doc = Json::Object({
        {"data_directory", Json::String(lib->Root())},
        {"issues", listOrNull(issues)},
        {"known_identities", Json::Int(static_cast<int64_t>(identities.size()))},
        {"network_consulted", Json::Bool(false)},
        {"object_bytes", Json::Int(bytes)},
        {"objects", Json::Int(objects)},
        {"ok", Json::Bool(issues.empty())},
    });
    if (!removed.empty()) {
      std::vector<Json> paths;
      for (const std::string& p : removed) paths.push_back(Json::String(p));
      doc.add("removed_temporaries", Json::Array(std::move(paths)));
    }
    doc.add("trusted_identities", Json::Int(trusted));
    writeJSON(out, doc);
  } else {
    out << fmt::format(
        "objects: {} ({} bytes)\nknown identities: {} ({} trusted)\nintegrity issues: {}\nnetwork consulted: "
        "false\n",
        objects, bytes, identities.size(), trusted, issues.size());
    writeIssueLines(out, issues);
    for (const std::string& p : removed) out << "removed stale temporary " << display(p) << "\n";
  }
  writeRepairHints(err, lib->Root(), issues);
  if (!issues.empty()) return Fail("local integrity check failed");
  return {};
}

}  // namespace zul::cli
