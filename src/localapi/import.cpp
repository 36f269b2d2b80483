// Cartridge uploads: a multipart form of at most eight files of at most
// 2 MiB each, in a request of at most 21 MiB, read as it arrives.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "cartridge/png.h"
#include "localapi/handlers.h"
#include "http/multipart.h"
#include "platform/json_record.h"

namespace zul::localapi {
namespace {

using platform::Json;

constexpr size_t kMaxRequestBody = 22020096;  // 21 MiB
constexpr size_t kMaxFiles = 8;
constexpr size_t kMaxFileBytes = cartridge::kMaxCartridgeBytes;

// The request's body, failing once more than limit bytes arrive.
http::BodyReader limitedBody(Request& r, size_t limit) {
  return [&r, remaining = limit](char* buf, size_t n) mutable -> Result<size_t> {
    if (remaining == 0) {
      char probe;  // a body of exactly limit bytes is whole
      ZUL_ASSIGN_OR_RETURN(size_t more, r.ReadBody(&probe, 1));
      if (more == 0) return size_t{0};
      return Fail("request body too large");
    }
    ZUL_ASSIGN_OR_RETURN(size_t got, r.ReadBody(buf, std::min(n, remaining)));
    got = std::min({got, n, remaining});
    remaining -= got;
    return got;
  };
}

// What became of one uploaded file; the reason for a rejection is not sent.
Json importRecord(const std::string& name, const Result<storage::ImportResult>& result) {
  if (!result) return object({{"name", Json::String(name)}, {"error", Json::String("cartridge rejected")}});
  return object({{"name", Json::String(name)}, {"result", platform::ToJson(*result)}});
}

}  // namespace

void handleImport(Service& service, Request& r, Response& w) {
  auto boundary = http::FormBoundary(r.Header("Content-Type"));
  if (!boundary) {
    http::writeError(w, 400, Code::kMultipartRequired, "multipart files required");
    return;
  }
  http::MultipartReader form(limitedBody(r, kMaxRequestBody), *boundary);
  std::vector<std::string> names;
  std::vector<std::string> cartridges;
  // Files are imported together, under one hold of the library's lock, once
  // the form is read; a form that breaks off still imports the files read
  // before the break, as files imported one by one would have been.
  auto importRead = [&]() { return service.ImportBatch(r.Ctx(), cartridges); };
  auto refuse = [&](int status, Code code, const char* message) {
    if (!cartridges.empty()) (void)importRead();
    http::writeError(w, status, code, message);
  };
  // Parts after the eighth file are not read.
  for (size_t files = 0; files < kMaxFiles;) {
    auto part = form.NextPart();
    if (!part) return refuse(400, Code::kInvalidUpload, "upload could not be read");
    if (!*part) break;
    if ((*part)->filename.empty()) continue;  // a plain form field
    // One byte beyond the bound tells a file that is too large.
    auto bytes = form.ReadData(kMaxFileBytes + 1);
    if (!bytes) return refuse(413, Code::kUploadTooLarge, "upload limit exceeded");
    if (bytes->size() > kMaxFileBytes) return refuse(413, Code::kUploadTooLarge, "cartridge exceeds 2 MiB");
    ++files;
    names.push_back((*part)->filename);
    cartridges.push_back(std::move(*bytes));
  }
  Json imports = Json::Array();
  const auto results = importRead();
  for (size_t i = 0; i < results.size(); i++) imports.push(importRecord(names[i], results[i]));
  if (imports.items().empty()) {
    http::writeError(w, 400, Code::kNoFiles, "no cartridges supplied");
    return;
  }
  http::writeJSON(w, object({{"imports", std::move(imports)}}));
}

}  // namespace zul::localapi
