/*
 * Turns an opened page and a library row into JSON objects, adding members in a fixed order and
 * leaving out optional text that is empty.
 */
#include "browser/open_result.h"

#include "platform/json_record.h"

namespace zul::browser {

using platform::Json;

Json OpenResultJson(const OpenResult& r) {
  Json out = Json::Object();
  out.add("uri", Json::String(r.uri));
  out.add("object", platform::ToJson(r.object));
  out.add("head", platform::ToJson(r.head));
  out.add("state", Json::String(r.state));
  out.add("trusted", Json::Bool(r.trusted));
  out.add("from_cache", Json::Bool(r.from_cache));
  out.add("offline", Json::Bool(r.offline));
  out.add("location", Json::String(r.location));
  if (!r.warning.empty()) out.add("warning", Json::String(r.warning));
  out.add("file", Json::String(r.file));
  out.add("manifest", r.manifest);
  out.add("raw_manifest", Json::String(r.raw_manifest));
  // A null document is written as a default-constructed Json rather than skipped, so the member is
  // always present.
  out.add("document", r.document ? renderer::DocumentJson(*r.document) : Json());
  out.add("zip_size", Json::Int(r.zip_size));
  out.add("expanded_size", Json::Int(r.expanded_size));
  out.add("file_count", Json::Int(r.file_count));
  return out;
}

Json LibraryItemJson(const LibraryItem& item) {
  Json out = Json::Object();
  out.add("object", platform::ToJson(item.object));
  out.add("favorite", Json::Bool(item.favorite));
  // A never-opened row has no last_access member.
  if (!item.last_access.empty()) out.add("last_access", Json::String(item.last_access));
  return out;
}

}  // namespace zul::browser
