// The interface page and its assets. They need no method check; the page
// needs the session token in its address, the assets need nothing.
#include <string_view>

#include "browser/page_template.h"
#include "browser/server_impl.h"
#include "browser/token.h"
#include "platform/version.h"
#include "web/asset.h"

namespace zul::browser {
namespace {

struct AssetRoute {
  std::string_view path;
  std::string_view content_type;
};

constexpr AssetRoute kAssets[] = {
    {"/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "text/css; charset=utf-8"},
    {"/logo.svg", "image/svg+xml"},
};

}  // namespace

void Server::Impl::serveInterface(const http::Request& r, http::Response& w) {
  std::string_view path = r.Path();
  if (path == "/") {
    if (!tokenEqual(r.Query("session"), session)) {
      return http::writeError(w, 403, "SESSION_REQUIRED", "open the exact local URL printed by zul");
    }
    // The page is read and parsed on every request, so a broken template
    // shows on the first load rather than never.
    auto text = web::Asset("index.html");
    auto page =
        text ? executeTemplate(*text, {{"Version", platform::kVersion}, {"Session", session}, {"CSRF", csrf}})
             : Result<std::string>(Fail("template: index.html missing"));
    if (!page) return http::writeError(w, 500, "TEMPLATE_ERROR", "interface template failed");
    w.Set("Content-Type", "text/html; charset=utf-8");
    w.Set("Content-Security-Policy", kInterfacePolicy);
    w.status = 200;
    w.body = std::move(*page);
    return;
  }
  for (const AssetRoute& a : kAssets) {
    if (path != a.path) continue;
    auto bytes = web::Asset(path.substr(1));
    if (!bytes) return http::writeError(w, 404, "NOT_FOUND", "asset not found");
    w.Set("Content-Type", a.content_type);
    w.Set("Content-Security-Policy", kInterfacePolicy);
    w.status = 200;
    w.body = std::string(*bytes);
    return;
  }
  http::writeError(w, 404, "NOT_FOUND", "asset not found");
}

}  // namespace zul::browser
