// The resolver: turns a zul:// address into a validated object of the local
// library and the file of it that the address selects.
//
// It is local-first: an address the library can answer is answered without
// a network request unless the caller asks for an update. Otherwise, and
// only while the client is online, it looks for the object at the known
// HTTPS locations of a hash, or in the signed hosting indexes of a domain or
// of the domains bound to a key. Every download is a candidate that goes
// through the library's import with the expectations the address or index
// states; callers always get the object read back from the library.
#ifndef ZUL_RESOLVER_RESOLVER_H_
#define ZUL_RESOLVER_RESOLVER_H_

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cartridge/png.h"
#include "platform/context.h"
#include "platform/result.h"
#include "publishing/index.h"
#include "resolver/error.h"
#include "storage/library.h"
#include "transport/fetcher.h"
#include "uri/uri.h"

namespace zul::resolver {

// Resolution options; all false by default.
struct Options {
  bool accept_tofu = false;        // accept a domain/key association never seen before
  bool accept_key_change = false;  // accept a domain that now presents another key
  bool accept_unverified_chain = false;  // promote despite a missing or divergent predecessor chain
  bool evidence_only = false;      // store candidates without touching the head (key resolution sets it)
  // The public key the user reviewed: when set, a first association is
  // accepted for exactly this key (accept_tofu need not be set) and refused
  // with TOFU_REQUIRED for any other, so what is bound is what was shown.
  std::string tofu_key{};
};

// A domain binding that an accepted key change moved to another key.
struct MovedBinding {
  std::string domain;
  std::string from;  // the key it was bound to
  std::string to;    // the key it is bound to now
  bool operator==(const MovedBinding&) const = default;
};

// One successful, or partly successful, resolution.
struct Result {
  std::optional<uri::URI> uri;  // the address that was resolved
  storage::Object object;       // the validated object that answers it
  storage::Head head;           // its publication's accepted head; zero when none
  // "local:sha256/<hash>" for a library answer, the download URL for a
  // network answer, the index URL in the partial result of a refused index.
  std::string location;
  bool from_cache = false;  // answered from the library without a download
  bool offline = false;     // answered while the client is offline
  storage::Disposition disposition;  // set when a download was stored
  std::string warning;               // empty when there is none
  std::shared_ptr<const publishing::Index> index;  // the index a remote answer came through
  // The evaluated cartridge the library handed back for the answer, and
  // its object file as it was just before that read, so a caller can keep
  // what it derives from the cartridge for exactly that file. Set for every
  // answer; the object file is missing only when its lstat failed.
  std::shared_ptr<const evaluation::Cartridge> cartridge;
  std::optional<struct stat> object_file;
};

// What Resolve and Update give: a result, an error, or both. A failure may
// carry the partial result of a refused index consultation (its index and
// location) or the record of a candidate stored as evidence; callers use a
// failure's result for nothing else.
struct Outcome {
  std::optional<Result> result;
  zul::Error error;
  // Bindings moved by accepted key changes, in the order they happened;
  // kept whether the resolution then succeeded or not.
  std::vector<MovedBinding> moved;

  static Outcome Ok(Result r) { return {std::move(r), {}, {}}; }
  static Outcome Fail(zul::Error e, std::optional<Result> r = std::nullopt) {
    return {std::move(r), std::move(e), {}};
  }
  bool ok() const { return !error; }
};

class Resolver {
 public:
  // Both are required and shared; the resolver owns neither.
  static zul::Result<Resolver> New(std::shared_ptr<storage::Library> library,
                                   std::shared_ptr<transport::Fetcher> transport);

  // Ordinary, local-first resolution.
  Outcome Resolve(const platform::Context& ctx, const std::string& address, Options options) const;
  // An explicit request to consult the network for a newer accepted edition.
  Outcome Update(const platform::Context& ctx, const std::string& address, Options options) const;

 private:
  Resolver(std::shared_ptr<storage::Library> library, std::shared_ptr<transport::Fetcher> transport)
      : library_(std::move(library)), transport_(std::move(transport)) {}

  // The answer of a local resolution: nullopt is no answer.
  using Local = zul::Result<std::optional<Result>>;

  Outcome resolve(const platform::Context& ctx, const std::string& address, Options options, bool update) const;

  // Local resolution (local.cpp).
  Local local(const uri::URI& address) const;
  Local localHash(const uri::URI& address, const std::string& hash) const;
  Local localEdition(const uri::URI& address, const std::string& key) const;
  Local localHead(const uri::URI& address, const std::string& key) const;

  // Remote resolution (remote.cpp, candidate.cpp).
  struct IndexOutcome {
    std::shared_ptr<const publishing::Index> index;
    Outcome failure;  // set when the consultation failed
    std::optional<MovedBinding> moved;  // set when a key change was accepted
  };
  Outcome resolveHash(const platform::Context& ctx, const uri::URI& address, Options options) const;
  Outcome resolveDomain(const platform::Context& ctx, const uri::URI& address, Options options) const;
  Outcome resolveKey(const platform::Context& ctx, const uri::URI& address, Options options) const;
  Outcome resolveDomainIndex(const platform::Context& ctx, const uri::URI& address, IndexOutcome& consulted,
                             Options options) const;
  Outcome resolveKeySources(const platform::Context& ctx, const uri::URI& address,
                            const std::vector<std::string>& domains, Options options,
                            std::vector<MovedBinding>* moved) const;
  IndexOutcome fetchIndex(const platform::Context& ctx, const std::string& domain, Options options) const;
  Outcome fetchCandidate(const platform::Context& ctx, const uri::URI& address,
                         const std::shared_ptr<const publishing::Index>& index, const std::string& url,
                         const publishing::Entry& entry, Options options) const;
  Outcome store(const platform::Context& ctx, const uri::URI& address, const std::string& bytes,
                const std::string& location, const storage::ImportOptions& options) const;
  // The local answer after a network failure that allows one, with warning;
  // nullopt when the failure does not allow it or there is no local answer.
  std::optional<Outcome> fallback(const uri::URI& address, const zul::Error& failure,
                                  const std::string& warning) const;

  std::shared_ptr<storage::Library> library_;
  std::shared_ptr<transport::Fetcher> transport_;
};

// Response budgets of the transport.
inline constexpr int64_t kIndexBudget = 262144;
inline constexpr int64_t kCartridgeBudget = cartridge::kMaxCartridgeBytes;

// "https://<domain>/.well-known/zul.json"
std::string indexURL(const std::string& domain);

// False when a key address names another key or publication than object.
bool identityMatches(const uri::URI& address, const storage::Object& object);

}  // namespace zul::resolver

#endif  // ZUL_RESOLVER_RESOLVER_H_
