/*
 * Chooses the one checked address a connection may use, and looks names up on the system resolver
 * without holding the caller past its context. planDial tries a local origin first, then a public
 * literal address, and otherwise calls the given lookup and requires every answer to be public.
 * systemLookupIP runs the blocking lookup on a detached thread. That thread and the waiter share a
 * PendingLookup through a shared_ptr, so it lives until both are done with it.
 */
#include "transport/dial.h"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/url.h"
#include "transport/error.h"

namespace zul::transport {
namespace {

// Accepts only a whole unsigned decimal string up to 65535: "8443" gives 8443, while "", "80x",
// "-1" and "70000" fail, since from_chars takes no sign and must reach the string's end.
Result<uint16_t> parsePort(const std::string& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) {
    return Fail(fmt::format("invalid port {}", port));
  }
  return static_cast<uint16_t>(value);
}

// getaddrinfo, which cannot be interrupted.
Result<std::vector<IP>> blockingLookup(const std::string& host) {
  // AF_UNSPEC asks for both families; SOCK_STREAM keeps one entry per address instead of one per
  // socket type.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return Fail(fmt::format("lookup {}: {}", host, gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(list, freeaddrinfo);
  std::vector<IP> out;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    IP ip;
    // Entries of any other family are skipped; the order the resolver gave is kept, and an IPv4
    // address fills only the first 4 bytes.
    if (a->ai_family == AF_INET) {
      ip.v4 = true;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(ip);
  }
  return out;
}

// A lookup in flight; the thread that runs it owns it as long as the waiter.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable_any cv;
  bool done = false;
  Result<std::vector<IP>> result;
};

}  // namespace

// The lookup runs on its own thread so that the caller stops waiting when
// its context ends; the abandoned lookup finishes in the background.
Result<std::vector<IP>> systemLookupIP(const platform::Context& ctx, const std::string& host) {
  // A context that has already ended starts nothing (a quick lookup could
  // otherwise finish before the wait looks at the context).
  if (const platform::Error err = ctx.err()) return Fail(err);
  // Shared so that the state outlives whichever of waiter and thread returns first; host is
  // captured by value for the same reason.
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, host] {
      auto r = blockingLookup(host);
      {
        std::lock_guard<std::mutex> lock(pending->mu);
        pending->result = std::move(r);
        pending->done = true;
      }
      pending->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return blockingLookup(host);  // no thread to spare: wait without cancellation
  }
  std::unique_lock<std::mutex> lock(pending->mu);
  const auto done = [&] { return pending->done; };
  std::stop_token stop = ctx.stop_token();
  // Each wait returns once done is true, a stop is requested or the deadline passes. The result is
  // then judged by done alone, so a lookup that finished in time is still used.
  if (ctx.deadline()) {
    pending->cv.wait_until(lock, stop, *ctx.deadline(), done);
  } else {
    pending->cv.wait(lock, stop, done);
  }
  // An ended context without an error of its own counts as canceled; the detached thread later
  // stores a result nobody reads.
  if (!pending->done) return Fail(ctx.err() ? ctx.err() : platform::ContextCanceled());
  return std::move(pending->result);
}

Result<DialPlan> planDial(const platform::Context& ctx, const std::string& host, const std::string& port,
                          const LocalOrigins& local, const LookupIP& lookup) {
  auto it = local.find("https://" + platform::JoinHostPort(host, port));
  if (it == local.end() && port == "443") {
    it = local.find("https://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host));
  }
  if (it != local.end()) {
    ZUL_ASSIGN_OR_RETURN(const uint16_t mapped, parsePort(it->second.port));
    return DialPlan{DialPlan::Route::kLocalOrigin, it->second.ip, mapped};
  }
  ZUL_ASSIGN_OR_RETURN(const uint16_t p, parsePort(port));
  if (const auto ip = parseIP(host)) {
    if (!publicAddress(*ip)) {
      return Fail(Failure(NetworkPolicy(), kOpDial, fmt::format("non-public address {}", ip->text())));
    }
    return DialPlan{DialPlan::Route::kLiteral, *ip, p};
  }
  ZUL_ASSIGN_OR_RETURN(const std::vector<IP> answers, lookup(ctx, host));
  if (answers.empty()) return Fail("DNS returned no addresses");
  // One non-public answer refuses the whole name, even when the other answers are public.
  for (const IP& ip : answers) {
    if (!publicAddress(ip)) {
      return Fail(Failure(NetworkPolicy(), kOpValidateDNS,
                          fmt::format("non-public DNS answer {} for {}", ip.text(), host)));
    }
  }
  return DialPlan{DialPlan::Route::kResolved, answers.front(), p};
}

}  // namespace zul::transport
