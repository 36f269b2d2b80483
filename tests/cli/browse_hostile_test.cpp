// `zul browse` under a hostile local client: a thousand connections at
// once, slowloris heads, oversized heads and bodies, pipelined garbage and
// DNS-rebinding Host headers. Throughout each attack a prober keeps asking
// for the status with the session token; every probe must be answered
// correctly and soon, and the server's resident memory must stay bounded.
// The latencies and memory figures are printed for the record.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "cli/browse_attacks.h"
#include "cli/browser_process.h"
#include "cli/hostile_client.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

using namespace hostile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Growth of the server's peak resident memory over its size before the
// attacks: the connection cap times the per-connection buffers, plus the
// bounded request bodies, is far below it. The sanitizers keep freed
// memory in quarantine and shadow every byte.
constexpr long kGrowthBoundKiB = kSanitized ? 1024 * 1024 : 256 * 1024;

class BrowseHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "run");
    fs::create_directories(tmp_ / "empty-bin");
  }
  TempDir tmp_;
};

TEST_F(BrowseHostileTest, ServesValidRequestsWithinBoundedMemoryUnderAttack) {
  // The server starts under the soft descriptor limit most sessions have;
  // the test itself holds two thousand sockets and raises its own.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2200) {
    GTEST_SKIP() << "the hard descriptor limit (" << files.rlim_max
                 << ") leaves no room for 2000 connections";
  }
  rlimit session_default = files;
  session_default.rlim_cur = std::min<rlim_t>(1024, files.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &session_default), 0);
  Browser b({"--data-dir", tmp_ / "lib", "browse", "--no-open", "--port", "0"},
            {{"PATH", tmp_ / "empty-bin"}, {"XDG_RUNTIME_DIR", tmp_ / "run"}});
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

  std::smatch m;
  const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
  ASSERT_TRUE(
      std::regex_search(out, m, std::regex("http://(127\\.0\\.0\\.1:([0-9]+))/\\?session=([0-9a-f]{64})")))
      << out;
  Target t;
  t.host = m[1];
  t.port = static_cast<uint16_t>(std::stoi(m[2]));
  t.session = m[3];
  // The CSRF token is on the page the session opens.
  auto page = sendAndRead(t.port, t.Fill("GET /?session={session} HTTP/1.1\r\nHost: {host}\r\n\r\n"));
  ASSERT_TRUE(page && page->status == 200);
  std::smatch csrf;
  ASSERT_TRUE(std::regex_search(page->body, csrf, std::regex("name=\"zul-csrf\" content=\"([0-9a-f]{64})\"")))
      << page->body;
  t.csrf = csrf[1];
  ASSERT_FALSE(t.csrf.empty());

  // The probe also shows that no attack turned the offline switch.
  const std::string probe = t.Request("GET", "/api/status", "Connection: close\r\n\r\n");
  const std::string unchanged = "\"offline\":false";
  auto first = sendAndRead(t.port, probe);
  ASSERT_TRUE(first && first->status == 200);
  ASSERT_NE(first->body.find(unchanged), std::string::npos) << first->body;

  const struct {
    std::string name;
    std::function<void(const Target&)> run;
  } attacks[] = {
      {"1000 connections", [](const Target& t) { heldConnections(t, 1000); }},
      // More than the 1024 descriptors a session usually starts the
      // server with, within its cap of 2048 connections.
      {"2000 connections", [](const Target& t) { heldConnections(t, 2000); }},
      {"slowloris", slowloris},
      {"oversized heads and bodies", oversized},
      {"pipelined garbage", garbage},
      {"DNS-rebinding Host", rebinding},
  };
  const long start = statusKiB(b.pid(), "VmRSS");
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.name);
    const bool peak_reset = resetPeak(b.pid());
    const long before = statusKiB(b.pid(), "VmRSS");
    Prober prober(t.port, probe, unchanged);
    attack.run(t);
    std::this_thread::sleep_for(200ms);
    prober.Stop();
    const long after = statusKiB(b.pid(), "VmRSS");
    const long peak = statusKiB(b.pid(), "VmHWM");
    std::printf(
        "[ hostile  ] %-26s probes %3zu  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  rss %6ld -> %6ld KiB  "
        "peak %6ld KiB%s\n",
        attack.name.c_str(), prober.latencies_ms.size(), percentile(prober.latencies_ms, 0.5),
        percentile(prober.latencies_ms, 0.99), percentile(prober.latencies_ms, 1.0), before, after, peak,
        peak_reset ? "" : " (since start)");
    std::fflush(stdout);
    EXPECT_TRUE(prober.failures.empty())
        << prober.failures.size() << " probes failed, the first: " << prober.failures.front();
    EXPECT_GE(prober.latencies_ms.size(), 3u);
    EXPECT_LT(peak - start, kGrowthBoundKiB) << "the server's memory grew beyond its bound";
  }
  // And the switch does turn for the server's own page.
  auto own = sendAndRead(
      t.port, t.Request("POST", "/api/config/offline", "Content-Length: 16\r\n\r\n") + "{\"offline\":true}");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->body, "{\"offline\":true}\n");
  EXPECT_EQ(b.Stop(SIGINT, 10s), 0);
}

}  // namespace
}  // namespace zul::testing
