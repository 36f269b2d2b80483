/*
 * Stores tickets in two indexes kept in step: a hash map by token for lookups, and an ordered map
 * keyed by expiry and issue number that puts the next ticket to drop first. Tickets wraps the
 * table with its lock, origin and replaceable clock, and gives every link a fresh random token.
 */
#include "localapi/tickets.h"

#include <fmt/format.h>

#include <utility>

#include "localapi/token.h"

namespace zul::localapi {

// Callers make sure the table is not empty; both loops in Issue check before calling.
void TicketTable::dropEarliest() {
  auto first = by_expiry_.begin();
  tickets_.erase(first->second);
  by_expiry_.erase(first);
}

void TicketTable::Issue(const std::string& token, Ticket t, TicketClock::time_point now) {
  while (!by_expiry_.empty() && by_expiry_.begin()->first.first <= now) dropEarliest();
  // Reissuing under a token already held first removes its old index entry, so the two maps keep
  // one entry per ticket.
  if (auto same = tickets_.find(token); same != tickets_.end()) {
    by_expiry_.erase({same->second.ticket.expires, same->second.issued});
    tickets_.erase(same);
  }
  while (tickets_.size() >= kMaxTickets) dropEarliest();
  t.expires = now + kTicketLifetime;
  // The issue number keeps keys unique when two tickets share an expiry, as when both are issued
  // at the same clock reading.
  by_expiry_.emplace(std::pair{t.expires, issued_}, token);
  tickets_[token] = Entry{std::move(t), issued_++};
}

std::optional<Ticket> TicketTable::Lookup(const std::string& token, TicketClock::time_point now) {
  auto it = tickets_.find(token);
  if (it == tickets_.end()) return std::nullopt;
  if (it->second.ticket.expires <= now) {
    by_expiry_.erase({it->second.ticket.expires, it->second.issued});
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
  // Returns before the lock is taken, leaving the table unchanged.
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
