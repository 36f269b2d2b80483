// The library listing: search, sorting and the browser state beside it.
#include "browser/listing.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "browser/service.h"
#include "platform/time.h"

namespace zul::browser {
namespace {

// Checks the six ASCII white-space characters itself, so the result does not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Only the bytes A to Z change and every other byte, UTF-8 sequences included, is copied as is:
// "MAP é" becomes "map é", so non-ASCII letters stay case-sensitive in searches.
std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Trims both ends, then lowers: "  Maps\t" gives "maps". Input of only white space gives an empty
// key, which matches every object.
std::string searchKey(std::string_view search) {
  size_t begin = 0;
  size_t end = search.size();
  while (begin < end && isSpace(search[begin])) begin++;
  while (end > begin && isSpace(search[end - 1])) end--;
  return lowerASCII(search.substr(begin, end - begin));
}

// Fields are joined with single spaces, so a key may cross a field boundary: title "Atlas" and
// name "world" give "atlas world …", which contains "s w".
bool matches(const storage::Object& object, const std::string& key) {
  if (key.empty()) return true;
  return lowerASCII(object.title + " " + object.name + " " + object.public_key).find(key) !=
         std::string::npos;
}

// Flooring drops the fraction, so 12:30:45.9 becomes 12:30:45, never 46.
std::string accessText(platform::Time t) {
  return platform::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t));
}

// Less is a plain function pointer that each captureless lambda converts to, so any branch can
// replace the title default, which an unknown key keeps. The stable sort leaves ties in their
// arriving order.
void sortRows(std::vector<LibraryRow>& rows, std::string_view key) {
  using Less = bool (*)(const LibraryRow&, const LibraryRow&);
  Less less = [](const LibraryRow& a, const LibraryRow& b) { return a.object->title < b.object->title; };
  if (key == "size") {
    less = [](const LibraryRow& a, const LibraryRow& b) { return a.object->size < b.object->size; };
  } else if (key == "author") {
    less = [](const LibraryRow& a, const LibraryRow& b) {
      return a.object->public_key < b.object->public_key;
    };
  } else if (key == "version") {
    less = [](const LibraryRow& a, const LibraryRow& b) {
      if (a.object->version != b.object->version) return a.object->version > b.object->version;
      return a.object->title < b.object->title;
    };
  } else if (key == "imported") {
    less = [](const LibraryRow& a, const LibraryRow& b) {
      return a.object->imported_at > b.object->imported_at;
    };
  } else if (key == "last-access") {
    // Never opened (empty) sorts last.
    less = [](const LibraryRow& a, const LibraryRow& b) {
      // When exactly one is empty, a comes first only if b is the empty one; two empty texts
      // compare equal and keep their order.
      if (a.last_access.empty() != b.last_access.empty()) return b.last_access.empty();
      return a.last_access > b.last_access;
    };
  }
  std::stable_sort(rows.begin(), rows.end(), less);
}

Status Service::Library(std::string_view search, std::string_view sort,
                        const std::function<void(const ListingView&)>& use) {
  ZUL_ASSIGN_OR_RETURN(storage::BrowserState state, library_->BrowserState());
  std::map<std::string, std::string> last_access;
  // On a duplicate hash emplace keeps the first entry.
  for (const storage::RecentEntry& e : state.recent) last_access.emplace(e.hash, accessText(e.last_access));

  ListingView view;
  // Only the values are moved out; the keys stay, so the favorite lookup below still finds them.
  for (auto& [hash, f] : state.favorites) view.favorites.push_back(std::move(f));
  std::stable_sort(view.favorites.begin(), view.favorites.end(),
                   [](const storage::Favorite& a, const storage::Favorite& b) { return a.name < b.name; });
  view.recent = std::move(state.recent);
  view.history = std::move(state.history);
  const std::string key = searchKey(search);
  // use runs inside the callback that receives the object pointers, after filtering and sorting.
  return library_->ReadObjects([&](const std::vector<const storage::Object*>& objects) {
    view.rows.reserve(objects.size());
    for (const storage::Object* o : objects) {
      if (!matches(*o, key)) continue;
      LibraryRow row;
      row.object = o;
      row.favorite = state.favorites.count(o->hash) > 0;
      if (auto it = last_access.find(o->hash); it != last_access.end()) row.last_access = it->second;
      view.rows.push_back(std::move(row));
    }
    sortRows(view.rows, sort);
    use(view);
  });
}

Result<Listing> Service::Library(std::string_view search, std::string_view sort) {
  Listing out;
  // Each object is copied into its item, so the listing holds no pointer into the catalogue.
  ZUL_RETURN_IF_ERROR(Library(search, sort, [&](const ListingView& view) {
    out.items.reserve(view.rows.size());
    for (const LibraryRow& row : view.rows) {
      out.items.push_back(LibraryItem{*row.object, row.favorite, row.last_access});
    }
    out.favorites = view.favorites;
    out.recent = view.recent;
    out.history = view.history;
  }));
  return out;
}

}  // namespace zul::browser
