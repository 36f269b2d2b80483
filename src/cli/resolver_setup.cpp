/*
 * Builds the resolver from an opened library and a transport client, and prints what the
 * resolve-style commands produce: a result as JSON or as human lines, the domain bindings that a
 * key change moved, and the first-use review. openResolver opens the library first because the
 * client is built from its configuration, and the resolver is then made from both. The review ends
 * with a repeat command built from the global options and the caller's words, with each word
 * quoted by shellWord so that a shell can run the line unchanged.
 */
#include "cli/resolver_setup.h"

#include <fmt/format.h>

#include <string_view>

#include "cli/open_library.h"
#include "cli/output.h"
#include "resolver/network_client.h"

namespace zul::cli {
namespace {

// The uri field is empty when the result has no parsed address; disposition and warning appear
// only when they are non-empty.
platform::Json resultJSON(const resolver::Result& r) {
  platform::Json out = platform::Json::Object();
  out.add("uri", platform::Json::String(r.uri ? r.uri->raw : ""));
  out.add("object", platform::ToJson(r.object));
  out.add("head", platform::ToJson(r.head));
  out.add("location", platform::Json::String(r.location));
  out.add("from_cache", platform::Json::Bool(r.from_cache));
  out.add("offline", platform::Json::Bool(r.offline));
  if (!r.disposition.empty()) out.add("disposition", platform::Json::String(r.disposition));
  if (!r.warning.empty()) out.add("warning", platform::Json::String(r.warning));
  return out;
}

// word as a shell reads it: bare when it holds only characters no shell
// treats specially, else in single quotes.
std::string shellWord(std::string_view word) {
  // The empty word is never plain, so it becomes ''. For example, "news.example" stays bare, while
  // "it's" becomes 'it'\''s': close the quote, an escaped quote, then reopen.
  const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_./:=@+,-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void writeFirstUseReview(std::ostream& err, const GlobalOptions& global, const resolver::FirstUseReview& review,
                         const std::vector<std::string>& command, const std::vector<std::string>& operands) {
  err << fmt::format("domain: {}\npublic key: {}\nsequence: {}\npayload SHA-256: {}\n", display(review.domain),
                     display(review.public_key), review.sequence, display(review.payload_hash));
  std::vector<std::string> words = {"zul"};
  // Only --data-dir, when one was given, and --json are repeated, so the printed command uses the
  // same data directory and output form; offline is not repeated.
  if (!global.data_dir.empty()) words.insert(words.end(), {"--data-dir", global.data_dir});
  if (global.json) words.push_back("--json");
  words.insert(words.end(), command.begin(), command.end());
  words.insert(words.end(), {"--accept-tofu-key", review.public_key});
  words.insert(words.end(), operands.begin(), operands.end());
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellWord(word);
  // The request to repeat stays the review's last line, right before the
  // error line that follows it.
  err << "accept exactly this key: " << display(line) << "\n"
      << "Review this first association, then repeat with --accept-tofu.\n";
}

void writeMovedBindings(std::ostream& err, const std::vector<resolver::MovedBinding>& moved) {
  for (const resolver::MovedBinding& m : moved) {
    err << fmt::format("key change accepted: {} moved from {} to {}\n", display(m.domain), display(m.from), display(m.to));
  }
}

Result<OpenedResolver> openResolver(const GlobalOptions& global, bool force_offline) {
  // The client is offline when the caller forces it or the global option asks for it; the library
  // is also opened with the global offline setting.
  ZUL_ASSIGN_OR_RETURN(auto lib, openLibrary(global.data_dir, global.offline, global.json));
  ZUL_ASSIGN_OR_RETURN(auto client, resolver::NewClient(lib->Config(), force_offline || global.offline));
  ZUL_ASSIGN_OR_RETURN(auto resolver, resolver::Resolver::New(lib, std::move(client)));
  return OpenedResolver{std::move(lib), std::move(resolver)};
}

Status outputResult(const GlobalOptions& global, std::ostream& out, const std::optional<resolver::Result>& result) {
  // A success that carries no result is turned into a failure instead of printing nothing.
  if (!result) return Fail("resolution returned no result");
  const resolver::Result& r = *result;
  if (global.json) {
    writeJSON(out, resultJSON(r));
    return {};
  }
  out << fmt::format("{}\nhash: {}\nname: {}\nversion: {}\nlocation: {}\ncache: {}\n",
                     display(r.uri ? r.uri->raw : ""), display(r.object.hash), display(r.object.name),
                     r.object.version, display(r.location), r.from_cache);
  if (!r.object.public_key.empty()) out << fmt::format("public key: {}\n", display(r.object.public_key));
  // A head version of 0 is treated as no accepted head, and the line is left out.
  if (r.head.version != 0) {
    out << fmt::format("accepted head: {} ({}, chain {})\n", r.head.version, display(r.head.hash),
                       display(r.head.chain_state));
  }
  if (!r.warning.empty()) out << fmt::format("warning: {}\n", display(r.warning));
  return {};
}

}  // namespace zul::cli
