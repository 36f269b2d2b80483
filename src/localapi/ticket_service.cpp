// Serving a ticket: page content, a cover or an export. The ticket token is
// the capability: no session, CSRF or method check.
#include <fmt/format.h>

#include <optional>

#include "localapi/handlers.h"
#include "localapi/server_impl.h"

namespace zul::localapi {
namespace {

// Rendered content may show nothing active: no script, no network, no form;
// only inline styles and images carried as data addresses.
constexpr std::string_view kContentPolicy =
    "default-src 'none'; script-src 'none'; connect-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'; img-src data:; style-src 'unsafe-inline'; "
    "frame-ancestors 'self'";

// The unexpired ticket the request presents for kind; otherwise answers 403
// "TICKET_REJECTED".
std::optional<Ticket> presented(Tickets& tickets, const Request& r, std::string_view kind, Response& w) {
  std::optional<Ticket> ticket = tickets.Lookup(r.Query("ticket"));
  if (!ticket || ticket->kind != kind) {
    http::writeError(w, 403, Code::kTicketRejected, "invalid or expired ticket");
    return std::nullopt;
  }
  return ticket;
}

}  // namespace

std::string safeFilename(std::string_view name) {
  std::string out;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') out += c;
  }
  return out.empty() ? "cartridge" : out;
}

// The page the service keeps for (hash, file): the one an open rendered,
// while its object file is unchanged. An object removed from the library,
// by this server or by another process, answers 404 on the next request.
void serveContent(Service& service, Tickets& tickets, Request& r, Response& w) {
  auto ticket = presented(tickets, r, "content", w);
  if (!ticket) return;
  auto page = service.Page(ticket->hash, ticket->file);
  if (!page) {
    if (errors::Is(page.error(), browser::Unrenderable())) {
      return http::writeError(w, 415, Code::kUnsupportedProfile, "content cannot be rendered");
    }
    return http::writeError(w, 404, Code::kNotFound, "object not found");
  }
  w.Set("Content-Type", "text/html; charset=utf-8");
  w.Set("Content-Security-Policy", kContentPolicy);
  w.status = 200;
  w.body = **page;
}

void serveCover(Service& service, Tickets& tickets, Request& r, Response& w) {
  auto ticket = presented(tickets, r, "cover", w);
  if (!ticket) return;
  auto got = service.Get(ticket->hash);
  if (!got) return http::writeError(w, 404, Code::kNotFound, "object not found");
  w.Set("Content-Type", "image/png");
  w.status = 200;
  w.body = std::move(got->first.cover);
}

void serveExport(Service& service, Tickets& tickets, Request& r, Response& w) {
  auto ticket = presented(tickets, r, "export", w);
  if (!ticket) return;
  auto got = service.Get(ticket->hash);
  if (!got) return http::writeError(w, 404, Code::kNotFound, "object not found");
  auto bytes = service.Export(ticket->hash);
  if (!bytes) return http::writeError(w, 500, Code::kExportError, "export failed");
  w.Set("Content-Type", "image/png");
  w.Set("Content-Disposition", fmt::format("attachment; filename=\"{}.zul.png\"", safeFilename(got->second.name)));
  w.status = 200;
  w.body = std::move(*bytes);
}

}  // namespace zul::localapi
