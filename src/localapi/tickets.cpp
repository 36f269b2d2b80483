#include "localapi/tickets.h"

#include <fmt/format.h>

#include <utility>

#include "localapi/token.h"

namespace zul::localapi {

void TicketTable::Issue(const std::string& token, Ticket t, TicketClock::time_point now) {
  std::erase_if(tickets_, [now](const auto& entry) { return entry.second.ticket.expires <= now; });
  auto before = [](const Entry& a, const Entry& b) {
    return a.ticket.expires < b.ticket.expires ||
           (a.ticket.expires == b.ticket.expires && a.issued < b.issued);
  };
  while (tickets_.size() >= kMaxTickets) {
    auto earliest = tickets_.begin();
    for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
      if (before(it->second, earliest->second)) earliest = it;
    }
    tickets_.erase(earliest);
  }
  t.expires = now + kTicketLifetime;
  tickets_[token] = Entry{std::move(t), issued_++};
}

std::optional<Ticket> TicketTable::Lookup(const std::string& token, TicketClock::time_point now) {
  auto it = tickets_.find(token);
  if (it == tickets_.end()) return std::nullopt;
  if (it->second.ticket.expires <= now) {
    tickets_.erase(it);
    return std::nullopt;
  }
  return it->second.ticket;
}

void Tickets::SetOrigin(std::string origin) {
  std::lock_guard<std::mutex> lock(mu_);
  origin_ = std::move(origin);
}

std::string Tickets::URL(std::string_view kind, std::string_view hash, std::string_view file) {
  auto token = randomToken();
  if (!token) return "";
  std::lock_guard<std::mutex> lock(mu_);
  table_.Issue(*token, Ticket{std::string(kind), std::string(hash), std::string(file), {}}, clock_());
  return fmt::format("{}/{}?ticket={}", origin_, kind, *token);
}

std::optional<Ticket> Tickets::Lookup(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  return table_.Lookup(token, clock_());
}

void Tickets::SetClock(std::function<TicketClock::time_point()> now) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(now);
}

}  // namespace zul::localapi
