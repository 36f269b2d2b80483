// Favourites, history and the recent list.
#include "storage/browser_state.h"

#include <algorithm>

#include "platform/fs.h"
#include "storage/errors.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "storage/validate.h"

namespace zul::storage {

using platform::JsonRecord;
using platform::Member;
using platform::Omit;
using platform::PresentMember;

const JsonRecord<Favorite>& Favorite::JsonForm() {
  // Built once, on first call. An empty public_key is left out of the JSON, as for unsigned
  // objects.
  static const JsonRecord<Favorite> form("Favorite",
                                         {
                                             Member("uri", &Favorite::uri),
                                             Member("name", &Favorite::name),
                                             Member("public_key", &Favorite::public_key, Omit::kWhenEmpty),
                                             Member("hash", &Favorite::hash),
                                             Member("added_at", &Favorite::added_at),
                                         });
  return form;
}

const JsonRecord<HistoryEntry>& HistoryEntry::JsonForm() {
  static const JsonRecord<HistoryEntry> form("HistoryEntry",
                                             {
                                                 Member("uri", &HistoryEntry::uri),
                                                 Member("hash", &HistoryEntry::hash),
                                                 Member("title", &HistoryEntry::title),
                                                 Member("visited_at", &HistoryEntry::visited_at),
                                             });
  return form;
}

const JsonRecord<RecentEntry>& RecentEntry::JsonForm() {
  static const JsonRecord<RecentEntry> form("RecentEntry",
                                            {
                                                Member("hash", &RecentEntry::hash),
                                                Member("last_access", &RecentEntry::last_access),
                                            });
  return form;
}

const JsonRecord<BrowserState>& BrowserState::JsonForm() {
  // favorites is tracked with favorites_present, so a file holding null is told apart from an
  // empty map; readBrowserState refuses the former.
  static const JsonRecord<BrowserState> form(
      "BrowserState",
      {
          Member("format", &BrowserState::format),
          PresentMember("favorites", &BrowserState::favorites, &BrowserState::favorites_present),
          Member("history", &BrowserState::history),
          Member("recent", &BrowserState::recent),
      });
  return form;
}

void recordOpen(BrowserState& state, const std::string& uri, const Object& object, Time now,
                bool keep_history) {
  if (keep_history) {
    state.history.push_back(HistoryEntry{uri, object.hash, object.title, now});
    // Trimming drops the oldest entries from the front. For example, at 500 entries a new open
    // makes 501, and the first one is erased.
    if (state.history.size() > kHistoryLimit) {
      state.history.erase(state.history.begin(), state.history.end() - kHistoryLimit);
    }
  }
  auto& recent = state.recent;
  // The recent list is updated even when history is off. A hash already listed, say at position 7,
  // is removed and reinserted at the front, so each hash appears once.
  auto old =
      std::find_if(recent.begin(), recent.end(), [&](const RecentEntry& e) { return e.hash == object.hash; });
  if (old != recent.end()) recent.erase(old);
  recent.insert(recent.begin(), RecentEntry{object.hash, now});
  // Cutting from the tail drops the least recently opened.
  if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
}

void toggleFavorite(BrowserState& state, Favorite favorite, Time now) {
  // A favourite already stored under this hash is removed whatever the other fields of the
  // argument hold.
  if (state.favorites.erase(favorite.hash) > 0) return;
  favorite.added_at = now;
  // The key is copied first so the stored Favorite keeps its hash when both key and value are
  // built from the moved object.
  std::string hash = favorite.hash;
  state.favorites.emplace(std::move(hash), std::move(favorite));
}

namespace {

const char kBrowserFile[] = "indexes/browser.json";

}  // namespace

// A missing file yields a fresh state, format 1 with favourites present, rather than an error.
Result<storage::BrowserState> Library::readBrowserState() const {
  storage::BrowserState state;
  auto bytes = readFile(dir_, kBrowserFile);
  if (!bytes) {
    if (platform::IsNotExist(bytes.error())) return state;
    return Fail(bytes.error());
  }
  ZUL_RETURN_IF_ERROR(decodeStrictJSON(*bytes, &state));
  // A format of 0 is taken as the current format. Any other mismatch is refused.
  if (state.format == 0) state.format = kStateFormat;
  if (state.format != kStateFormat || !state.favorites_present)
    return Fail(stateError("invalid browser.json"));
  return state;
}

// Takes the state by reference because it stamps the current format on it before the atomic write.
Status Library::writeBrowserState(storage::BrowserState& state) const {
  state.format = kStateFormat;
  return writeAtomicJSON(dir_, kBrowserFile, state);
}

// The read, the change and the write all run inside one withLock call. A failed read means the
// change is never applied and nothing is written.
Status Library::changeBrowserState(const std::function<void(storage::BrowserState&)>& change) {
  return withLock(platform::Context(), [&] {
    return refresh(Records::kCatalogue, [&]() -> Status {
      ZUL_ASSIGN_OR_RETURN(storage::BrowserState state, readBrowserState());
      change(state);
      return writeBrowserState(state);
    });
  });
}

Result<storage::BrowserState> Library::BrowserState() {
  return withLock(platform::Context(),
                  [&] { return refresh(Records::kCatalogue, [&] { return readBrowserState(); }); });
}

Status Library::RecordOpen(const std::string& uri, const Object& object) {
  // The history setting is read from the configuration before the browser-state lock is taken.
  const bool keep_history = Config().persist_history;
  return changeBrowserState(
      [&](storage::BrowserState& state) { recordOpen(state, uri, object, platform::Now(), keep_history); });
}

Status Library::ToggleFavorite(const Favorite& favorite) {
  // An invalid hash is refused before the file is read or written.
  if (!validObjectHash(favorite.hash)) return Fail(stateError("invalid favorite hash"));
  return changeBrowserState(
      [&](storage::BrowserState& state) { toggleFavorite(state, favorite, platform::Now()); });
}

Status Library::ClearHistory() {
  // Only history is cleared; the recent list and favourites are kept.
  return changeBrowserState([](storage::BrowserState& state) { state.history.clear(); });
}

}  // namespace zul::storage
