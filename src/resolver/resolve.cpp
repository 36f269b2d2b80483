// The entry points and the dispatch by address kind.
#include "resolver/resolver.h"

namespace zul::resolver {

zul::Result<Resolver> Resolver::New(std::shared_ptr<storage::Library> library,
                                    std::shared_ptr<transport::Fetcher> transport) {
  // Either pointer being null is refused, so the methods never check them.
  if (!library || !transport) return zul::Fail("library and transport are required");
  return Resolver(std::move(library), std::move(transport));
}

Outcome Resolver::Resolve(const platform::Context& ctx, const std::string& address, Options options) const {
  return resolve(ctx, address, options, false);
}

Outcome Resolver::Update(const platform::Context& ctx, const std::string& address, Options options) const {
  return resolve(ctx, address, options, true);
}

std::string indexURL(const std::string& domain) { return "https://" + domain + "/.well-known/zul.json"; }

Outcome Resolver::resolve(const platform::Context& ctx, const std::string& address, Options options,
                          bool update) const {
  auto parsed = uri::Parse(address);
  if (!parsed) return Outcome::Fail(errorf(Code::kInvalidURI, "{}", parsed.error().message()));
  const uri::URI& u = *parsed;
  const bool offline = transport_->Offline();

  // A plain resolution always tries the library first; an update does so only for a hash address,
  // whose object cannot change, and then reports that no request was needed.
  if (!update || u.kind == "sha256") {
    Local answer = local(u);
    if (!answer) return Outcome::Fail(answer.error());
    if (*answer) {
      Result r = std::move(**answer);
      if (update) {
        r.warning = "immutable object is already present locally; no network request is needed";
      } else {
        r.offline = offline;
      }
      return Outcome::Ok(std::move(r));
    }
  }
  // Offline, an update of a key or domain address was never answered locally above, so the library
  // is asked here; a local error is dropped and ends as OFFLINE_MISS like a miss.
  if (offline) {
    if (update) {
      // The local answer of a key or domain address stands in for the
      // update that offline mode forbids.
      Local answer = local(u);
      if (answer && *answer) {
        Result r = std::move(**answer);
        r.warning = "offline mode; no update was attempted";
        r.offline = true;
        return Outcome::Ok(std::move(r));
      }
    }
    return Outcome::Fail(errorf(Code::kOfflineMiss, "no validated local object is available"));
  }
  if (u.kind == "key") return resolveKey(ctx, u, options);
  if (u.kind == "domain") return resolveDomain(ctx, u, options);
  if (u.kind == "sha256") return resolveHash(ctx, u, options);
  // Any kind other than key, domain or sha256 is reported as an invalid address.
  return Outcome::Fail(failure(Code::kInvalidURI));
}

}  // namespace zul::resolver
