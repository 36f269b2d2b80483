// What the browser service hands to the local server: an opened page and
// the rows of the library listing.
#ifndef ZUL_BROWSER_OPEN_RESULT_H_
#define ZUL_BROWSER_OPEN_RESULT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "renderer/render.h"
#include "storage/records.h"

namespace zul::browser {

// The trust state of an opened object.
inline constexpr std::string_view kUnsigned = "UNSIGNED";  // no public key
inline constexpr std::string_view kTrusted = "TRUSTED";    // the key is explicitly trusted
inline constexpr std::string_view kVerified = "VERIFIED";  // signed, not trusted

// One opened page.
struct OpenResult {
  std::string uri;         // the address exactly as the caller gave it
  storage::Object object;  // read again from the library
  storage::Head head;      // the resolver's accepted head
  std::string state;       // kUnsigned, kTrusted or kVerified
  bool trusted = false;    // true only for kTrusted
  bool from_cache = false;
  bool offline = false;  // the configuration's offline setting at the time of the open
  std::string location;
  std::string warning;  // empty when there is none
  std::string file;     // the rendered file: the address's file, else the entry point
  platform::Json manifest;
  std::string raw_manifest;  // the manifest's exact bytes
  // The rendered page: the one the content ticket serves, shared with the
  // service's kept pages. Never null in an open's result.
  std::shared_ptr<const renderer::Document> document;
  int64_t zip_size = 0;       // bytes of the ZIP payload
  int64_t expanded_size = 0;  // uncompressed bytes of every payload entry
  int64_t file_count = 0;     // the cartridge's resources
};

// The JSON form, members in field order; "warning" is left out when empty
// and the document's HTML is never written.
platform::Json OpenResultJson(const OpenResult& result);

// One row of the library listing.
struct LibraryItem {
  storage::Object object;
  bool favorite = false;
  std::string last_access;  // UTC, whole seconds ("2024-05-01T12:30:45Z"); empty when never opened
};

// A row of the listing that points into the library's catalogue rather
// than holding a copy of the record.
struct LibraryRow {
  const storage::Object* object = nullptr;
  bool favorite = false;
  std::string last_access;  // as in LibraryItem
};

// {"object", "favorite", "last_access" (left out when empty)}
platform::Json LibraryItemJson(const LibraryItem& item);

}  // namespace zul::browser

#endif  // ZUL_BROWSER_OPEN_RESULT_H_
