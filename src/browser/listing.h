// The decisions of the library listing.
#ifndef ZUL_BROWSER_LISTING_H_
#define ZUL_BROWSER_LISTING_H_

#include <string>
#include <string_view>
#include <vector>

#include "browser/open_result.h"
#include "platform/time.h"
#include "storage/records.h"

namespace zul::browser {

// The search text trimmed of surrounding white space, ASCII letters
// lower-cased.
std::string searchKey(std::string_view search);

// True when key is empty or the lower-cased "<title> <name> <public key>"
// of object contains it.
bool matches(const storage::Object& object, const std::string& key);

// A last-access time as UTC text with whole seconds: "2024-05-01T12:30:45Z".
std::string accessText(platform::Time t);

// Sorts by "size" (ascending), "author" (ascending public key, unsigned
// first), "version" (descending, then ascending title), "imported" (newest
// first), "last-access" (most recent first, never opened last), anything
// else by ascending title. Ties keep their order.
void sortRows(std::vector<LibraryRow>& rows, std::string_view key);

}  // namespace zul::browser

#endif  // ZUL_BROWSER_LISTING_H_
