// The interface page and its assets. They need no method check; the page
// needs the session token in its address, the assets need nothing.
#include <string_view>

#include "localapi/handlers.h"
#include "localapi/page_template.h"
#include "localapi/server_impl.h"
#include "platform/version.h"
#include "web/asset.h"

namespace zul::localapi {
namespace {

struct AssetType {
  std::string_view path;
  std::string_view content_type;
};

constexpr AssetType kAssets[] = {
    {"/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "text/css; charset=utf-8"},
    {"/logo.svg", "image/svg+xml"},
};

}  // namespace

void serveIndex(const Tokens& tokens, Request& r, Response& w) {
  if (!tokenEqual(r.Query("session"), tokens.session)) {
    return http::writeError(w, 403, Code::kSessionRequired, "open the exact local URL printed by zul");
  }
  // The page is read and parsed on every request, so a broken template
  // shows on the first load rather than never.
  auto text = web::Asset("index.html");
  auto page = text ? executeTemplate(*text, {{"Version", platform::kVersion},
                                             {"Session", tokens.session},
                                             {"CSRF", tokens.csrf}})
                   : Result<std::string>(Fail("template: index.html missing"));
  if (!page) return http::writeError(w, 500, Code::kTemplateError, "interface template failed");
  w.Set("Content-Type", "text/html; charset=utf-8");
  w.Set("Content-Security-Policy", kInterfacePolicy);
  w.status = 200;
  w.body = std::move(*page);
}

void serveAsset(Request& r, Response& w) {
  std::string_view path = r.Path();
  for (const AssetType& a : kAssets) {
    if (path != a.path) continue;
    auto bytes = web::Asset(path.substr(1));
    if (!bytes) return http::writeError(w, 404, Code::kNotFound, "asset not found");
    w.Set("Content-Type", a.content_type);
    w.Set("Content-Security-Policy", kInterfacePolicy);
    w.status = 200;
    w.body = std::string(*bytes);
    return;
  }
  http::writeError(w, 404, Code::kNotFound, "asset not found");
}

}  // namespace zul::localapi
