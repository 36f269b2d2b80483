// Serving a ticket: page content, a cover or an export. The ticket token is
// the capability: no session, CSRF or method check.
#include <fmt/format.h>

#include "browser/server_impl.h"
#include "renderer/render.h"

namespace zul::browser {
namespace {

// Rendered content may show nothing active: no script, no network, no form;
// only inline styles and images carried as data addresses.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'; "
    "frame-ancestors 'self'";

}  // namespace

std::string safeFilename(std::string_view name) {
  std::string out;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out.empty() ? "cartridge" : out;
}

void Server::Impl::serveTicket(const Request& r, Response& w) {
  std::optional<Ticket> ticket;
  std::string token = r.Query("ticket");
  {
    std::lock_guard<std::mutex> lock(mu);
    ticket = tickets.Lookup(token, clock());
  }
  if (!ticket || ticket->kind != r.Path().substr(1)) {
    return writeError(w, 403, "TICKET_REJECTED", "invalid or expired ticket");
  }
  if (ticket->kind == "content") return serveContent(*ticket, w);
  auto got = service->Get(ticket->hash);
  if (!got) return writeError(w, 404, "NOT_FOUND", "object not found");
  const auto& [cartridge, object] = *got;
  if (ticket->kind == "cover") {
    w.Set("Content-Type", "image/png");
    w.status = 200;
    w.body = cartridge.cover;
  } else if (ticket->kind == "export") {
    auto bytes = service->Export(ticket->hash);
    if (!bytes) return writeError(w, 500, "EXPORT_ERROR", "export failed");
    w.Set("Content-Type", "image/png");
    w.Set("Content-Disposition",
          fmt::format("attachment; filename=\"{}.zul.png\"", safeFilename(object.name)));
    w.status = 200;
    w.body = std::move(*bytes);
  } else {
    writeError(w, 404, "NOT_FOUND", "ticket type not found");
  }
}

// A page is rendered once per object file and file: the file is looked at
// (one lstat beneath the library's root) on every request, so an object
// removed from the library, by this server or by another process, answers
// 404 on the next request, and a file replaced or written since the page
// was rendered is read and checked afresh. A removal deletes the file before
// the catalogue record and nothing else drops a record while keeping its
// file, so a file that is still there is still catalogued. Requests for a
// page being rendered wait for that render.
void Server::Impl::serveContent(const Ticket& ticket, Response& w) {
  // What stops a render, answered as it would be without the cache.
  int status = 0;
  auto render = [&]() -> std::shared_ptr<const std::string> {
    auto got = service->Get(ticket.hash);
    if (!got) {
      status = 404;
      return nullptr;
    }
    auto document = renderer::Render(got->first, ticket.file);
    if (!document) {
      status = 415;
      return nullptr;
    }
    return std::make_shared<const std::string>(std::move(document->html));
  };
  std::shared_ptr<const std::string> page;
  const std::string path = root ? service->Core()->objectPath(ticket.hash) : "";
  const std::string_view prefix = service->Core()->Root();
  if (path.size() > prefix.size() + 1 && path.compare(0, prefix.size(), prefix) == 0) {
    // Looked at before the object is read: a file changed after this point
    // does not match what is kept.
    auto st = root->Lstat(path.substr(prefix.size() + 1));
    if (!st || !S_ISREG(st->st_mode)) return writeError(w, 404, "NOT_FOUND", "object not found");
    page = pages.FindOrRender(ticket.hash, ticket.file, FileIdentity::Of(*st), render);
  } else {
    page = render();
  }
  if (status == 404) return writeError(w, 404, "NOT_FOUND", "object not found");
  if (!page) return writeError(w, 415, "UNSUPPORTED_PROFILE", "content cannot be rendered");
  w.Set("Content-Type", "text/html; charset=utf-8");
  w.Set("Content-Security-Policy", kContentPolicy);
  w.status = 200;
  w.body = *page;
}

}  // namespace zul::browser
