// The browser service: the model behind the loopback browser. It opens an
// address (resolve, read back, render), keeps the back/forward history of
// one browser run, lists the library for the interface, creates identities
// and lists editions. It knows nothing of HTTP.
//
// Open, Back and Forward hold the service's mutex for their whole run,
// resolution and rendering included, so opens are strictly serialised and
// the history is only touched under it. Every other operation runs without
// it and relies on the library's own locking.
#ifndef ZUL_BROWSER_SERVICE_H_
#define ZUL_BROWSER_SERVICE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "browser/open_result.h"
#include "browser/page_cache.h"
#include "browser/preview.h"
#include "discovery/discovery.h"
#include "platform/context.h"
#include "platform/result.h"
#include "resolver/resolver.h"
#include "storage/browser_state.h"
#include "storage/library.h"
#include "evaluation/cartridge.h"

namespace zul::browser {

// How an address is opened; all false by default.
struct OpenFlags {
  bool accept_first_use = false;         // accept a domain/key association never seen before
  bool accept_key_change = false;        // accept a domain that now presents another key
  bool accept_unverified_chain = false;  // promote despite a missing or divergent predecessor chain
  bool update = false;                   // ask the network for a newer accepted edition
  bool from_history = false;             // back/forward navigation: the history stays as it is
  // The public key the user was shown: a first association is accepted for
  // exactly this key and refused again for any other.
  std::string tofu_key{};
};

// The library listing and the browser state beside it.
struct Listing {
  std::vector<LibraryItem> items;
  std::vector<storage::Favorite> favorites;    // by ascending name
  std::vector<storage::RecentEntry> recent;    // as stored: most recent first
  std::vector<storage::HistoryEntry> history;  // as stored: oldest first
};

// The same listing with rows that point into the library's catalogue; good
// only while the library hands it out (Service::Library with a callback).
struct ListingView {
  std::vector<LibraryRow> rows;
  std::vector<storage::Favorite> favorites;
  std::vector<storage::RecentEntry> recent;
  std::vector<storage::HistoryEntry> history;
};

// The failure of Back and Forward without an entry to go to: "NO_HISTORY".
const Error& NoHistory();

// The failure of Page when the file cannot be rendered.
const Error& Unrenderable();

class Service {
 public:
  // A service on a shared library, with an empty history.
  explicit Service(std::shared_ptr<storage::Library> library) : library_(std::move(library)) {}
  // A service without a library that shows one preview: Open and Page
  // answer from its current build, Back and Forward have no history, and
  // the configuration is the one given. Everything that needs the library
  // must not be called (the route table refuses it).
  Service(std::shared_ptr<Preview> preview, storage::Config config)
      : preview_(std::move(preview)), preview_config_(std::move(config)) {}

  // Resolves address, reads the object back from the library, renders the
  // address's file (else the entry point) and records the open. An open that
  // is neither an update nor navigation drops the forward entries and
  // appends one. Every failure is returned unchanged.
  Result<OpenResult> Open(const platform::Context& ctx, const std::string& address, OpenFlags flags);
  // Moves one entry back or forward and opens it (without accept flags);
  // NoHistory at either end. A failed open leaves the position moved.
  Result<OpenResult> Back(const platform::Context& ctx);
  Result<OpenResult> Forward(const platform::Context& ctx);
  // The last successful open; nullptr before the first.
  std::shared_ptr<const OpenResult> Current() const;

  // The rendered page of file of a stored object. A page is rendered once
  // per object file and file, by an open or by the first call (an open of a
  // kept page renders nothing and reads the object once): it is kept
  // with the identity of the object file it was read from, and used while
  // the file is still exactly that one (looked at on every call, without a
  // lock). Fails with the library's failure when the object is gone, and
  // with an error that Is Unrenderable when the file cannot be rendered.
  Result<std::shared_ptr<const std::string>> Page(const std::string& hash, const std::string& file);
  // The rendered pages kept.
  const PageCache& Pages() const { return pages_; }

  // The catalogue filtered by search (trimmed, compared without regard to
  // the case of ASCII letters against "<title> <name> <public key>") and
  // sorted by sort ("size", "author", "version", "imported",
  // "last-access"; anything else by title), with the browser state.
  Result<Listing> Library(std::string_view search, std::string_view sort);
  // The same listing handed to use without copying the catalogue: under the
  // library's locks, with rows that point into its records, so use must not
  // call the library nor keep the rows.
  Status Library(std::string_view search, std::string_view sort,
                 const std::function<void(const ListingView&)>& use);
  // Generates a key, writes its key file as keys/<identifier without
  // "ed25519:">.json in the data directory and returns the identifier. The
  // private key is never returned.
  Result<std::string> CreateIdentity();
  // The stored editions of a signed object's publication by ascending
  // version; empty for an unsigned object.
  Result<std::vector<storage::Object>> Versions(const OpenResult& result);

  // Forwarders to the library.
  const std::shared_ptr<storage::Library>& Core() const { return library_; }
  storage::Config Config() const { return library_ ? library_->Config() : preview_config_; }
  // The preview this service shows; nullptr for a library's service.
  Preview* PreviewOf() const { return preview_.get(); }
  Status SaveConfig(const storage::Config& config) { return library_->SaveConfig(config); }
  // Saves the configuration with offline replaced.
  Status SetOffline(bool offline);
  Result<std::pair<evaluation::Cartridge, storage::Object>> Get(const std::string& hash) {
    return library_->Get(hash);
  }
  Result<std::string> Export(const std::string& hash) const { return library_->Export(hash); }
  Status Remove(const std::string& hash) { return library_->Remove(hash); }
  // Imports with source "browser-import" and no other options.
  Result<storage::ImportResult> Import(const platform::Context& ctx, std::string_view bytes);
  // Import for several cartridges under one hold of the library's lock: one
  // result per cartridge, in order.
  std::vector<Result<storage::ImportResult>> ImportBatch(const platform::Context& ctx,
                                                         const std::vector<std::string>& cartridges);
  Result<std::vector<discovery::Reference>> Discovery(const std::string& hash) {
    return discovery::List(*library_, hash);
  }
  Status SetTrusted(const std::string& public_key, bool trusted) {
    return library_->SetTrusted(public_key, trusted);
  }
  // The persisted history only; the back/forward list stays.
  Status ClearHistory() { return library_->ClearHistory(); }

 private:
  // The kept page of file of a stored object, rendered when there is none
  // for the object file as it is now: from the cartridge read carries
  // (with the object file as it was before that read) when it has one,
  // else from the object read back here. Fails with the library's failure,
  // or with the renderer's and unrenderable set.
  Result<std::shared_ptr<const RenderedPage>> keptPage(const std::string& hash, const std::string& file,
                                                       bool* unrenderable, const resolver::Result* read = nullptr);
  // Open without the mutex.
  Result<OpenResult> open(const platform::Context& ctx, const std::string& address, OpenFlags flags);
  // Moves the position by step and opens the entry there.
  Result<OpenResult> navigate(const platform::Context& ctx, int step);

  std::shared_ptr<storage::Library> library_;
  mutable std::mutex mu_;                       // serialises Open, Back and Forward; guards the history
  std::vector<storage::HistoryEntry> history_;  // address, hash and title only
  int64_t history_index_ = -1;                  // the current entry; -1 when empty
  mutable std::mutex current_mu_;               // guards current_, so that Current never waits for an open
  std::shared_ptr<const OpenResult> current_;
  PageCache pages_;  // locks itself
  std::shared_ptr<Preview> preview_;  // only in a preview, which has no library
  storage::Config preview_config_;
};

// The page of file of cartridge and what an open shows of the cartridge.
Result<std::shared_ptr<const RenderedPage>> RenderPage(const evaluation::Cartridge& cartridge, const std::string& file);

// A service on a shared library, with an empty history.
inline std::shared_ptr<Service> New(std::shared_ptr<storage::Library> library) {
  return std::make_shared<Service>(std::move(library));
}

}  // namespace zul::browser

#endif  // ZUL_BROWSER_SERVICE_H_
