// The handle of one open data directory.
//
// Layout under the root (directories 0700, files 0600):
//   config.json                 the configuration
//   .lock                       the cross-process lock
//   objects/sha256/<hh>/<hash>.zul.png   the stored cartridges
//   indexes/library.json        the catalogue
//   indexes/heads.json          accepted heads
//   indexes/locations.json      domain bindings and hash sources
//   indexes/browser.json        browser state (read afresh on every use)
//   identities/known.json       identities seen and trust marks
//   keys/                       private identity key files
//
// Every operation takes the root's in-process mutex, then the lock on .lock,
// re-reads the state files and config.json (decoding only those that
// changed) and only then acts, so several processes may share one data
// directory. No locked operation calls another. Every name is resolved
// beneath the root's directory handle without following links, and the root
// and its directories must be the user's own and not writable by
// group or others (data_directory.h).
#ifndef ZUL_STORAGE_LIBRARY_H_
#define ZUL_STORAGE_LIBRARY_H_

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context.h"
#include "platform/fs.h"
#include "platform/result.h"
#include "storage/browser_state.h"
#include "storage/config.h"
#include "storage/evaluation.h"
#include "storage/import.h"
#include "storage/issue.h"
#include "storage/lock.h"
#include "storage/state_cache.h"
#include "storage/states.h"
#include "evaluation/cartridge.h"

namespace zul::storage {

class Library;

// The state files' records that a handle or an operation works with. Every
// operation reads and checks all four state files under the locks, with the
// same errors for a damaged one; records nothing needs are only checked, not
// kept, until something does need them (a handle keeps what it once built).
enum class Records : unsigned {
  kCatalogue = 0,  // the catalogue alone (always kept)
  kHeads = 1,      // and the heads
  kLocations = 2,  // and the locations
  kIdentities = 4,  // and the identities
  kAll = 7,
};

// Chooses the data directory: a non-empty explicit directory, else a
// non-empty ZUL_DATA_DIR, each made absolute; else the per-user
// configuration directory ($XDG_CONFIG_HOME, else $HOME/.config) joined with
// "zul". Failing to name that directory is "locate user configuration
// directory: %w".
Result<std::string> DefaultDataDirectory(const std::string& explicit_dir);

// Opens a data directory: creates and checks its layout, then under the
// locks loads (or writes the default) configuration, removes the temporaries
// of writers that died, and loads the state files, quarantining and
// rebuilding a damaged or missing catalogue. evaluate is how the rebuild
// evaluates object files; empty means defaultObjectEvaluator(). keep is
// what the handle's user will mostly work with: the records Open builds
// (the other files are checked).
Result<std::shared_ptr<Library>> Open(const std::string& directory, ObjectEvaluator evaluate = {},
                                      Records keep = Records::kAll);

class Library {
 public:
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The absolute, cleaned root path.
  const std::string& Root() const { return root_; }

  // A copy of the configuration as read by the last operation (every
  // operation re-reads config.json with the state files, when it changed) or
  // last saved through this handle. Takes no lock.
  storage::Config Config() const;
  // The configuration as it stands: under the locks, config.json is read
  // again when it changed since this handle last read or wrote it.
  Result<storage::Config> CurrentConfig();

  // Validates config and writes it as config.json (under the locks, without
  // re-reading the state files); only after the write succeeds does it
  // become this handle's configuration.
  Status SaveConfig(const storage::Config& config);
  // Under the locks, re-reads config.json, applies change to it, validates
  // and writes it, so that concurrent changes of other keys are kept. Only
  // after the write succeeds does it become this handle's configuration.
  Status UpdateConfig(const std::function<Status(storage::Config&)>& change);

  // The stale temporaries this handle removed (by Open and Verify), as
  // paths.
  std::vector<std::string> RemovedTemporaries() const;

  // root/objects/sha256/<first two characters>/<hash>.zul.png
  std::string objectPath(std::string_view hash) const;
  // What the object file of hash is now: one lstat beneath the root,
  // without following links and without the locks, so that a caller can
  // tell whether the file is still the very one it read. Fails with
  // "invalid object hash", NOT_FOUND when there is no regular file there,
  // or the lstat error.
  Result<struct stat> ObjectFile(std::string_view hash) const;

  // Catalogue queries, integrity, trust and bindings.

  // The evaluated cartridge of a catalogued object and its catalogue record.
  // Not catalogued: NOT_FOUND. The look-up holds the locks; the export and
  // evaluation run after they are released.
  Result<std::pair<evaluation::Cartridge, Object>> Get(const std::string& hash);
  // Every catalogue record, sorted by hash.
  Result<std::vector<Object>> List();
  // Calls visit with every catalogue record, sorted by hash, under the
  // locks and after the refresh, without copying the catalogue; visit must
  // not call the library.
  Status ForEachObject(const std::function<void(const Object&)>& visit);
  // Calls use once with every catalogue record, sorted by hash, under the
  // locks and after the refresh, without copying the catalogue: the records
  // are good only during the call, and use must not call the library.
  Status ReadObjects(const std::function<void(const std::vector<const Object*>&)>& use);
  // The exact stored bytes of an object, re-checked against the hash and
  // re-evaluated. Takes no lock and does not consult the catalogue. Fails
  // with "invalid object hash", NOT_FOUND, a read error, or OBJECT_INTEGRITY
  // ("%w: stored bytes do not match %s" or "%w: %v").
  Result<std::string> Export(const std::string& hash) const;
  // Deletes an object file, then its catalogue record, writing library.json
  // only. Heads, conflicts, identities, bindings and sources stay as they
  // are. A file already gone counts as deleted, so an interrupted removal
  // can be finished. Fails with "invalid object hash", NOT_FOUND or the
  // delete error (the record then stays).
  Status Remove(const std::string& hash);
  // Checks every catalogued object against its file, then looks for object
  // files the catalogue lacks, removing the stale temporaries of writers
  // that died. *issues receives the findings (empty: no damage); it holds those gathered so far when the walk
  // of the object store fails, which is returned. Damage itself is not an error.
  Status Verify(std::vector<Issue>* issues);

  // Records the key as seen and sets its trust mark, writing known.json. A
  // malformed key identifier fails with its decoding error and writes
  // nothing.
  Status SetTrusted(const std::string& public_key, bool trusted);
  // False for an unknown key. A failed lock or refresh is an error, never an
  // absence.
  Result<bool> IsTrusted(const std::string& public_key);
  // Every identity, sorted by public key.
  Result<std::vector<Identity>> Identities();
  // Records the association of a domain with a key from a verified hosting
  // index. A first association needs accept_first_use (else TOFU_REQUIRED);
  // the same key needs a sequence not below the stored one (INDEX_ROLLBACK)
  // and, at the same sequence, the same payload hash (INDEX_CONFLICT);
  // another key needs accept_key_change (else DOMAIN_KEY_CHANGED). The
  // binding's two times are set here; on failure nothing changes.
  Status AcceptBinding(bool accept_first_use, bool accept_key_change, storage::Binding binding);
  // The binding of a domain; nullopt when there is none. A failed lock or
  // refresh is an error.
  Result<std::optional<storage::Binding>> Binding(const std::string& domain);
  // Adds an HTTPS location where the object of hash was obtained (at most
  // 8 per hash; a repeat is ignored).
  Status AddHashSource(const std::string& hash, const std::string& location);
  // The configured known locations of the hash, then its recorded sources,
  // without repeats. A failed lock or refresh is an error.
  Result<std::vector<std::string>> SourcesForHash(const std::string& hash);
  // The domains bound to exactly this key, sorted. A failed lock or refresh
  // is an error.
  Result<std::vector<std::string>> SourcesForKey(const std::string& public_key);

  // Browser state (browser_state.h): read from indexes/browser.json on every
  // call, under the locks and after the refresh, and written whole. A damaged
  // file fails every one of these with the decoder's error, a wrong format or
  // a null favourites map with "invalid browser.json"; it is never rebuilt.

  // The current state; a missing file gives format 1 and nothing else, and
  // nothing is written.
  Result<storage::BrowserState> BrowserState();
  // Records that object was opened under uri: a history entry while the
  // configuration's persist_history is on, and the recent list in any case.
  Status RecordOpen(const std::string& uri, const Object& object);
  // Adds the favourite, or removes the one stored under the same hash (the
  // address and name given are then ignored). A hash that is not a valid
  // object hash fails with "invalid favorite hash" and touches nothing.
  Status ToggleFavorite(const Favorite& favorite);
  // Empties the history; favourites and the recent list stay.
  Status ClearHistory();

  // Import and heads.
 public:
  // Evaluates a cartridge, checks it against the caller's expectations,
  // stores its bytes as an immutable object, catalogues it and, for a
  // signed cartridge, decides whether it becomes its publication's head.
  // ctx bounds the wait for the locks. A ValidationError of the evaluation
  // is returned unchanged.
  Result<ImportResult> Import(const platform::Context& ctx, std::string_view bytes,
                              const ImportOptions& options);
  // Imports several cartridges under one hold of the locks, with one refresh
  // and one write of each state file that changed, as if each were imported
  // on its own in order: one result per item, in order. A failed lock or
  // refresh, or a failed write of the state files, is every item's error
  // (objects already stored stay, as with a single import whose write
  // fails).
  std::vector<Result<ImportResult>> ImportBatch(const platform::Context& ctx,
                                                const std::vector<ImportItem>& items);
  // The head of a publication; nullopt when there is none. A failed lock or
  // refresh is an error.
  Result<std::optional<storage::Head>> Head(const std::string& public_key, const std::string& name);
  // Every catalogued object with exactly this public key and name, by
  // version, then by hash.
  Result<std::vector<Object>> Versions(const std::string& public_key, const std::string& name);
  // Makes a stored signed edition the first head of its publication, or
  // confirms that it matches the existing head; never replaces a head.
  Result<storage::Head> ChooseHead(const std::string& public_key, const std::string& name,
                                   const std::string& hash);

 private:
  // The import's changes in memory; *heads_changed tells whether a head
  // moved. The caller writes the state files.
  Result<ImportResult> importLocked(std::string_view bytes, const ImportOptions& options, bool* heads_changed);
  // Fails with STORAGE_LIMIT when storing size more bytes under hash would
  // take the catalogue beyond the configured limit.
  Status checkStorageLimit(const std::string& hash, int64_t size) const;
  // Writes the object file; a file at its name that holds other bytes is not
  // that object (it does not hash to its name) and is set aside first.
  Status storeObject(const std::string& hash, std::string_view bytes);
  // Adds the object to the conflict list unless its hash is already there.
  void recordConflict(const Object& object);
  // End of import and heads.

  // Reads browser.json (under the locks) into a starting state.
  Result<storage::BrowserState> readBrowserState() const;
  // Writes browser.json atomically with format 1.
  Status writeBrowserState(storage::BrowserState& state) const;
  // Under the locks and after the refresh: reads the state, applies change
  // and writes the state.
  Status changeBrowserState(const std::function<void(storage::BrowserState&)>& change);

 private:
  friend Result<std::shared_ptr<Library>> Open(const std::string& directory, ObjectEvaluator evaluate,
                                               Records keep);
  friend struct LibraryInternals;  // the tests' access to the state

  Library(std::string root, platform::Directory dir, ObjectEvaluator evaluate);

  // Runs body under the root's mutex and file lock; the wait for the locks
  // ends when ctx ends. Every operation except Import passes a context that
  // never ends.
  template <class F>
  auto withLock(const platform::Context& ctx, F&& body) -> decltype(body()) {
    auto lock = lockRoot(ctx, root_, dir_);
    if (!lock) return Fail(lock.error());
    return body();
  }

  // Inside withLock: re-reads the state files (without rebuild), then runs
  // body, which uses the records named by uses (and writes no other file).
  template <class F>
  auto refresh(Records uses, F&& body) -> decltype(body()) {
    if (auto st = loadStates(false, uses); !st) return Fail(st.error());
    return body();
  }
  template <class F>
  auto refresh(F&& body) -> decltype(body()) {
    return refresh(Records::kAll, std::forward<F>(body));
  }

  // Loads heads.json, locations.json, known.json and library.json, each
  // into an empty record, so that nothing another process removed survives
  // in memory; the catalogue and the records of uses are kept, the others
  // only checked unless this handle kept them before. With rebuild, a
  // catalogue that cannot be read is quarantined and rebuilt from the object
  // files; a missing one is rebuilt either way.
  Status loadStates(bool rebuild, Records uses);
  // Loads known.json, keeping its records or only checking it.
  Status loadIdentities(bool keep);
  Status loadCatalogue(bool rebuild);
  // Starts a fresh catalogue, fills it from the object files and writes it.
  Status rebuildCatalogue();
  // Fills objects from the object files (the rebuild scan).
  Status rebuildObjects(libraryState& state);

  // Re-reads config.json when it changed since it was last read or written.
  Status loadConfigState();
  // Writes one state file from its record and remembers that the record is
  // that file's content.
  template <class S>
  Status saveState(const std::string& name, const S& state, stateCache& cache);
  // library.json, then known.json; the first failure stops.
  Status saveObjectState();
  // saveObjectState, then heads.json.
  Status saveObjectAndHeadState();
  Status saveCatalogue();
  Status saveHeads();
  Status saveIdentities();
  // Writes next as locations.json and makes it the location state.
  Status saveLocations(locationState next);

  // The stored object of hash read, checked against its name and parsed
  // once: Export and Get (the errors of Export).
  Result<evaluation::Cartridge> readObject(const std::string& hash) const;

  // Names beneath the root.
  static std::string objectName(std::string_view hash);
  static std::string indexName(std::string_view name);
  static std::string identityName();

  const std::string root_;
  const platform::Directory dir_;  // the root, under which every name is resolved
  mutable std::mutex config_mu_;   // guards config_ for Config and SaveConfig
  storage::Config config_;
  // Read and changed only while both locks are held.
  libraryState library_;
  headState heads_;
  locationState locations_;
  identityState identities_;
  const ObjectEvaluator evaluate_;
  // Which version of each file the records above hold, so that a refresh
  // decodes only the files that changed; used only while both locks are
  // held. A change in memory forgets the version until the file is written.
  stateCache library_cache_;
  stateCache heads_cache_;
  stateCache locations_cache_;
  stateCache identities_cache_;
  stateCache config_cache_;
  mutable std::mutex removed_mu_;  // guards removed_
  std::vector<std::string> removed_;
};

}  // namespace zul::storage

#endif  // ZUL_STORAGE_LIBRARY_H_
