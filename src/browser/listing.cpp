// The library listing: search, sorting and the browser state beside it.
#include "browser/listing.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "browser/service.h"
#include "platform/time.h"

namespace zul::browser {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string searchKey(std::string_view search) {
  size_t begin = 0;
  size_t end = search.size();
  while (begin < end && isSpace(search[begin])) begin++;
  while (end > begin && isSpace(search[end - 1])) end--;
  return lowerASCII(search.substr(begin, end - begin));
}

bool matches(const storage::Object& object, const std::string& key) {
  if (key.empty()) return true;
  return lowerASCII(object.title + " " + object.name + " " + object.public_key).find(key) !=
         std::string::npos;
}

std::string accessText(platform::Time t) {
  return platform::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(t));
}

void sortItems(std::vector<LibraryItem>& items, std::string_view key) {
  using Less = bool (*)(const LibraryItem&, const LibraryItem&);
  Less less = [](const LibraryItem& a, const LibraryItem& b) { return a.object.title < b.object.title; };
  if (key == "size") {
    less = [](const LibraryItem& a, const LibraryItem& b) { return a.object.size < b.object.size; };
  } else if (key == "author") {
    less = [](const LibraryItem& a, const LibraryItem& b) {
      return a.object.public_key < b.object.public_key;
    };
  } else if (key == "version") {
    less = [](const LibraryItem& a, const LibraryItem& b) {
      if (a.object.version != b.object.version) return a.object.version > b.object.version;
      return a.object.title < b.object.title;
    };
  } else if (key == "imported") {
    less = [](const LibraryItem& a, const LibraryItem& b) {
      return a.object.imported_at > b.object.imported_at;
    };
  } else if (key == "last-access") {
    // Never opened (empty) sorts last.
    less = [](const LibraryItem& a, const LibraryItem& b) {
      if (a.last_access.empty() != b.last_access.empty()) return b.last_access.empty();
      return a.last_access > b.last_access;
    };
  }
  std::stable_sort(items.begin(), items.end(), less);
}

Result<Listing> Service::Library(std::string_view search, std::string_view sort) {
  ZUL_ASSIGN_OR_RETURN(std::vector<storage::Object> objects, library_->List());
  ZUL_ASSIGN_OR_RETURN(storage::BrowserState state, library_->BrowserState());
  std::map<std::string, std::string> last_access;
  for (const storage::RecentEntry& e : state.recent) last_access.emplace(e.hash, accessText(e.last_access));

  const std::string key = searchKey(search);
  Listing out;
  out.items.reserve(objects.size());
  for (storage::Object& o : objects) {
    if (!matches(o, key)) continue;
    LibraryItem item;
    item.favorite = state.favorites.count(o.hash) > 0;
    if (auto it = last_access.find(o.hash); it != last_access.end()) item.last_access = it->second;
    item.object = std::move(o);
    out.items.push_back(std::move(item));
  }
  sortItems(out.items, sort);
  for (auto& [hash, f] : state.favorites) out.favorites.push_back(std::move(f));
  std::stable_sort(out.favorites.begin(), out.favorites.end(),
                   [](const storage::Favorite& a, const storage::Favorite& b) { return a.name < b.name; });
  out.recent = std::move(state.recent);
  out.history = std::move(state.history);
  return out;
}

}  // namespace zul::browser
