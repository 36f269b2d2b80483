// Tickets: short-lived capability links to a page's content, a cover or an
// export. The token is the capability; nothing else is checked when a
// ticket is presented.
#ifndef ZUL_LOCALAPI_TICKETS_H_
#define ZUL_LOCALAPI_TICKETS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zul::localapi {

using TicketClock = std::chrono::steady_clock;

// How long a ticket stays valid after it is issued.
inline constexpr std::chrono::minutes kTicketLifetime{15};
// The most tickets held at once.
inline constexpr size_t kMaxTickets = 256;

struct Ticket {
  std::string kind;  // "content", "cover" or "export"
  std::string hash;  // the object
  std::string file;  // the resource; empty except for "content"
  TicketClock::time_point expires;
};

// The issued, unexpired tickets by token. Not locked: the server guards it.
class TicketTable {
 public:
  // Drops every expired ticket, then the earliest-expiring one while the
  // table is full, and stores t under token, expiring a lifetime after now.
  void Issue(const std::string& token, Ticket t, TicketClock::time_point now);
  // The ticket under token while it is unexpired; an expired one is
  // dropped. Presenting a ticket does not use it up.
  std::optional<Ticket> Lookup(const std::string& token, TicketClock::time_point now);
  size_t size() const { return tickets_.size(); }

 private:
  struct Entry {
    Ticket ticket;
    uint64_t issued;  // breaks ties between equal expiries: the older goes first
  };
  // Drops the ticket that expires first (the earlier issued on a tie).
  void dropEarliest();

  std::unordered_map<std::string, Entry> tickets_;
  // The same tickets by (expiry, issue number): the next to go is the first,
  // so a listing that issues thousands of tickets does not scan the table
  // for each.
  std::map<std::pair<TicketClock::time_point, uint64_t>, std::string> by_expiry_;
  uint64_t issued_ = 0;
};

// The tickets of one server: issued as links under the server's origin and
// looked up by the routes that serve them. Safe for concurrent use; its
// lock is held briefly and never while another is taken.
class Tickets {
 public:
  // Links are "<origin>/<kind>?ticket=<token>"; set before serving.
  void SetOrigin(std::string origin);
  // Issues a ticket of kind ("content", "cover", "export") and returns its
  // link; the empty text when the random source fails.
  std::string URL(std::string_view kind, std::string_view hash, std::string_view file);
  // The ticket presented as token while it is unexpired.
  std::optional<Ticket> Lookup(const std::string& token);
  // The clock tickets are issued and checked by; tests move it.
  void SetClock(std::function<TicketClock::time_point()> now);

 private:
  std::mutex mu_;  // guards the fields below
  std::string origin_;
  TicketTable table_;
  std::function<TicketClock::time_point()> clock_ = [] { return TicketClock::now(); };
};

}  // namespace zul::localapi

#endif  // ZUL_LOCALAPI_TICKETS_H_
