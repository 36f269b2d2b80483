// zul publish and zul index: write a static hosting directory for a domain
// and check one before it is uploaded. Neither touches the data directory or
// the network; deploying the directory is left to the publisher.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/publish_changes.h"
#include "identity/key_file.h"
#include "platform/flags.h"
#include "platform/fs.h"
#include "publishing/index.h"
#include "publishing/publish.h"
#include "evaluation/cartridge.h"

namespace zul::cli {
namespace {

// Upper bound on cartridge operands; the usage check rejects zero paths or more than this many
// before any key or file is read.
constexpr size_t kMaxCartridgeArgs = 256;

// Flag values for publish; sequence stays 0 when --sequence is absent, and that 0 is passed to
// Publish unchanged.
struct PublishOptions {
  std::string domain, key, out;
  int64_t sequence = 0;
};

// Reads the index file under dir with a size bound and parses it against the expected domain, then
// prints its JSON form or a summary of domain, key, sequence, cartridge count and payload hash; a
// read or parse failure is returned as it is.
Status indexInspect(const GlobalOptions& global, const std::string& dir, const std::string& domain,
                    std::ostream& out) {
  const std::string path = dir + "/" + std::string(publishing::kIndexPath);
  ZUL_ASSIGN_OR_RETURN(const std::string bytes, platform::ReadBoundedFile(path, publishing::kIndexMaxBytes));
  ZUL_ASSIGN_OR_RETURN(const publishing::Index index, publishing::ParseIndex(bytes, domain));
  if (global.json) {
    writeJSON(out, publishing::IndexJson(index));
    return {};
  }
  const publishing::Payload& p = index.payload;
  out << fmt::format("domain: {}\npublic key: {}\nsequence: {}\ncartridges: {}\npayload SHA-256: {}\n",
                     display(p.domain), display(p.public_key), p.sequence, p.cartridges.size(),
                     index.payload_hash);
  return {};
}

Status indexVerify(const GlobalOptions& global, const std::string& dir, const std::string& domain,
                   std::ostream& out) {
  // VerifyDirectory does all of the checking; this function only formats the object count, domain
  // and sequence from its report.
  ZUL_ASSIGN_OR_RETURN(const publishing::VerifyReport report, publishing::VerifyDirectory(dir, domain));
  if (global.json) {
    writeJSON(out, publishing::VerifyReportJson(report));
    return {};
  }
  out << fmt::format("verified {} objects for {} at sequence {}\n", report.objects, display(report.domain),
                     report.sequence);
  return {};
}

}  // namespace

Status commandPublish(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  platform::FlagSet flags(
      "Usage: zul publish --domain news.example --key IDENTITY.json --out PUBLIC_DIR CARTRIDGE...", err);
  PublishOptions o;
  flags.String("domain", &o.domain, "", "canonical publication domain (required)");
  flags.String("key", &o.key, "", "private signing identity (required)");
  flags.String("out", &o.out, "", "static output directory (required)");
  flags.Int("sequence", &o.sequence, 0, "index sequence; default increments the existing index");
  ZUL_RETURN_IF_ERROR(flags.Parse(args));
  const Args& paths = flags.args();
  // Every required flag must be non-empty and the operand count must be between 1 and
  // kMaxCartridgeArgs; for example, 257 paths fail here with a usage error.
  if (o.domain.empty() || o.key.empty() || o.out.empty() || paths.empty() || paths.size() > kMaxCartridgeArgs) {
    return Fail(usagef("publish requires --domain, --key, --out, and 1..256 cartridges"));
  }
  // The identity is read before any cartridge, so a bad key file fails before the cartridges are
  // loaded.
  ZUL_ASSIGN_OR_RETURN(const identity::KeyPair key, identity::ReadKey(o.key));
  std::vector<std::string> cartridges;
  cartridges.reserve(paths.size());
  // Cartridges are read whole into memory in argument order; the first unreadable one ends the
  // command before Publish writes anything.
  for (const std::string& path : paths) {
    ZUL_ASSIGN_OR_RETURN(std::string bytes, evaluation::ReadFile(path));
    cartridges.push_back(std::move(bytes));
  }
  // The previous index has to be read before Publish rewrites the directory, or the comparison
  // would only see the new index. When no index of this domain can be read, this is none and no
  // warnings follow.
  const std::optional<publishing::Payload> previous = previousPayload(o.out, o.domain);
  ZUL_ASSIGN_OR_RETURN(const publishing::Index index,
                       publishing::Publish(o.domain, o.out, key.private_key, o.sequence, cartridges));
  if (previous) {
    // Each withdrawal becomes a warning on err and leaves the exit status alone, because Publish
    // has already succeeded.
    for (const std::string& w : withdrawnPublications(*previous, index.payload)) {
      err << "warning: " << display(w) << "\n";
    }
  }
  if (global.json) {
    writeJSON(out, publishing::IndexJson(index));
    return {};
  }
  out << fmt::format("published {} objects for {}; index sequence {}\nNo remote deployment was performed.\n",
                     index.payload.cartridges.size(), display(index.payload.domain), index.payload.sequence);
  return {};
}

Status commandIndex(const GlobalOptions& global, const Args& args, std::ostream& out, std::ostream& err) {
  // A missing action is a usage error before any flags are parsed.
  if (args.empty()) return Fail(usagef("index action must be sign, inspect, or verify"));
  const std::string& action = args[0];
  const Args rest(args.begin() + 1, args.end());
  // index sign is publish with the remaining arguments, so it takes publish's flags and not the
  // --domain-only set below.
  if (action == "sign") return commandPublish(global, rest, out, err);
  platform::FlagSet flags("Usage of index " + action + ":", err);
  std::string domain;
  flags.String("domain", &domain, "", "expected canonical domain (required)");
  ZUL_RETURN_IF_ERROR(flags.Parse(rest));
  // inspect and verify both need --domain and exactly one directory. An unknown action also parses
  // its flags and passes this check before reaching the final usage error.
  if (flags.args().size() != 1 || domain.empty()) {
    return Fail(usagef("index {} requires --domain and a publication directory", action));
  }
  const std::string& dir = flags.args()[0];
  if (action == "inspect") return indexInspect(global, dir, domain, out);
  if (action == "verify") return indexVerify(global, dir, domain, out);
  return Fail(usagef("index action must be sign, inspect, or verify"));
}

}  // namespace zul::cli
