/*
 * Holds tickets by token, each with an expiry and an issue number. Issue first drops expired
 * entries, then evicts the soonest-expiring entry (the older issue number on ties) until the table
 * is below kMaxTickets. Lookup erases an expired ticket it is asked for.
 */
#include "browser/tickets.h"

#include <utility>

namespace zul::browser {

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
  // Expiry always comes from now plus the lifetime, whatever t carried, and a token already
  // present has its entry replaced.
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

}  // namespace zul::browser
