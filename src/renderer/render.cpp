/*
 * Render finds the requested page among the cartridge's files and checks its size. It picks the
 * Markdown or HTML renderer by file extension and profile, then wraps the body in a fixed head
 * whose security policy and base style come before the author's CSS. The engine collects links and
 * warnings while the body renders, so its document is taken only after rendering succeeds.
 * DocumentJson returns that collected part without the HTML.
 */
#include "renderer/render.h"

#include "renderer/engine.h"
#include "renderer/writers.h"

namespace zul::renderer {
namespace {

// The policy blocks scripts, connections, objects, frames, forms and base URLs, allows images only
// as data: URLs and styles only inline. The page title is written directly after this text.
constexpr std::string_view kHead =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'\"><title>";

constexpr std::string_view kBaseStyle =
    ":root{color-scheme:light dark;font-family:system-ui,-apple-system,\"Segoe UI\",sans-serif;line-height:1.6}"
    "body{max-width:46rem;margin:0 auto;padding:1.5rem;background:#fff;color:#171717}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere}code{font-family:ui-monospace,monospace}"
    "img{max-width:100%;height:auto}table{border-collapse:collapse;max-width:100%}"
    "th,td{padding:.3rem .5rem;border:1px solid #999;text-align:left}"
    "blockquote{border-left:3px solid #999;margin-left:0;padding-left:1rem}"
    ".cartridge-link{text-decoration:underline;text-decoration-style:dotted}"
    ".image-placeholder{display:inline-block;padding:.5rem;border:1px dashed #999;font-size:.9rem}"
    "@media(prefers-color-scheme:dark){body{background:#171717;color:#eee}}";

// A linear search by exact name; when names repeat, the first matching file wins.
const evaluation::Resource* findResource(const evaluation::Cartridge& c, std::string_view name) {
  for (const evaluation::Resource& r : c.files) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// The author's CSS follows the base style in the same style element, so its rules of equal
// specificity win. Only the title is escaped here; the body goes in as the renderer produced it.
std::string assemble(const std::string& title, const std::string& authorCSS, const std::string& body) {
  std::string html;
  html.reserve(kHead.size() + kBaseStyle.size() + title.size() + authorCSS.size() + body.size() + 64);
  html.append(kHead);
  writeEscaped(&html, title);
  html.append("</title><style>").append(kBaseStyle).append(authorCSS).append("</style></head><body>");
  html.append(body).append("</body></html>");
  return html;
}

}  // namespace

Result<Document> Render(const evaluation::Cartridge& cartridge, std::string_view file) {
  // A cartridge that was never parsed has no manifest bytes.
  if (cartridge.manifest.raw.empty()) return Fail("invalid cartridge state");
  std::string path(file.empty() ? std::string_view(cartridge.manifest.entrypoint) : file);
  const evaluation::Resource* page = findResource(cartridge, path);
  if (page == nullptr) return Fail("FILE_NOT_FOUND: resource is outside the selected cartridge");
  if (page->data.size() > kMaxSource) return Fail(budgetError("source exceeds 256 KiB"));

  engine e(cartridge, path);
  const std::string& profile = cartridge.manifest.profile;
  Result<std::string> body;
  // Extension and profile must both match: a ".html" page in a "text" cartridge is unsupported,
  // not rendered as HTML.
  if (path.ends_with(".md") && profile == "text") {
    body = renderMarkdown(e, page->data);
  } else if (path.ends_with(".html") && profile == "static") {
    body = renderHTML(e, page->data);
  } else {
    return Fail("UNSUPPORTED_PROFILE: resource is not a readable page in the declared profile");
  }
  if (!body) return Fail(body.error());

  Document doc = std::move(e.document());
  doc.html = assemble(cartridge.manifest.title, e.authorCSS(), *body);
  return doc;
}

platform::Json DocumentJson(const Document& document) {
  using platform::Json;
  Json links;  // null when the page has no links
  if (!document.links.empty()) {
    links = Json::Array();
    for (const Link& l : document.links) {
      std::vector<Json::Member> members = {{"number", Json::Int(l.number)}, {"label", Json::String(l.label)}};
      // The destination key is left out when empty, so unavailable links carry none.
      if (!l.destination.empty()) members.emplace_back("destination", Json::String(l.destination));
      members.emplace_back("kind", Json::String(l.kind));
      links.push(Json::Object(std::move(members)));
    }
  }
  Json warnings = Json::Array();
  for (const std::string& w : document.warnings) warnings.push(Json::String(w));
  return Json::Object({{"links", std::move(links)}, {"warnings", std::move(warnings)}});
}

}  // namespace zul::renderer
