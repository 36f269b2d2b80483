// The browser's remembered state, indexes/browser.json: favourites, the
// pages opened (history) and the objects opened most recently. Unlike the
// other state files it is not held in the library handle: every operation
// reads the file afresh under the locks and writes it whole.
#ifndef ZUL_STORAGE_BROWSER_STATE_H_
#define ZUL_STORAGE_BROWSER_STATE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/json_record.h"
#include "platform/time.h"
#include "storage/records.h"

namespace zul::storage {

// The history keeps the newest 500 entries, the recent list the newest 100.
inline constexpr size_t kHistoryLimit = 500;
inline constexpr size_t kRecentLimit = 100;

// A publication the user marked, kept under its object hash.
struct Favorite {
  std::string uri;  // the address the user saw
  std::string name;
  std::string public_key;  // empty for an unsigned object
  std::string hash;        // also the map key
  Time added_at = platform::kZeroTime;

  bool operator==(const Favorite&) const = default;
  static const platform::JsonRecord<Favorite>& JsonForm();
};

// One page opened.
struct HistoryEntry {
  std::string uri;  // the address opened
  std::string hash;
  std::string title;  // the object's title at the time
  Time visited_at = platform::kZeroTime;

  bool operator==(const HistoryEntry&) const = default;
  static const platform::JsonRecord<HistoryEntry>& JsonForm();
};

// When an object was last opened.
struct RecentEntry {
  std::string hash;
  Time last_access = platform::kZeroTime;

  bool operator==(const RecentEntry&) const = default;
  static const platform::JsonRecord<RecentEntry>& JsonForm();
};

struct BrowserState {
  int64_t format = 1;
  std::map<std::string, Favorite> favorites;  // by object hash
  bool favorites_present = true;              // false when the file holds null
  std::vector<HistoryEntry> history;          // oldest first, at most kHistoryLimit
  std::vector<RecentEntry> recent;            // most recent first, one per hash, at most kRecentLimit

  static const platform::JsonRecord<BrowserState>& JsonForm();
};

// Records an open of object under uri at now: a history entry when
// keep_history, and the object's hash moved (or added) to the front of the
// recent list; both lists are then cut to their bounds.
void recordOpen(BrowserState& state, const std::string& uri, const Object& object, Time now,
                bool keep_history);

// Removes the favourite stored under favorite.hash, or stores favorite
// under its hash with added_at set to now.
void toggleFavorite(BrowserState& state, Favorite favorite, Time now);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_BROWSER_STATE_H_
