// `zul browse` serving a page bomb: a small cartridge whose one noisy
// photograph is shown 32 times. The page stays within its image bytes, four
// parallel content requests render it once, and the server's peak memory
// stays bounded; the figures are printed for the record.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/raw_client.h"
#include "cli/browser_process.h"
#include "cli/zul_runner.h"
#include "renderer/pages.h"
#include "support/sanitized.h"

namespace zul::testing {
namespace {

using http::testing::RawClient;
using http::testing::Reply;
using namespace std::chrono_literals;

// The growth of the server's peak over its size before the requests: one
// render (a decoded photograph of 16 MiB, the page of at most about 6 MiB)
// and four answers of that page. Before the page was bounded and kept, four
// requests took the server from 10 MB to 0.8 GB. The sanitizers keep freed
// memory in quarantine.
constexpr long kGrowthBoundKiB = kSanitized ? 512 * 1024 : 128 * 1024;

std::optional<Reply> sendRequest(uint16_t port, const std::string& request) {
  RawClient c(port);
  if (!c.connected() || !c.Send(request)) return std::nullopt;
  return c.Read(60s);
}

std::string bombCartridge() {
  std::string page;
  for (int i = 0; i < 32; i++) page += "![p](photo.jpg)\n";
  const std::string manifest =
      R"({"format":1,"protocol":"zul/1","name":"bomb","title":"Bomb","profile":"text","type":"article",)"
      R"("version":1,"entrypoint":"index.md"})";
  auto packed = evaluation::Pack(fixtures::Cover(), manifest,
                     {{"index.md", page}, {"photo.jpg", renderer::testing::NoisyJPEG(2048, 2048, 24, 50)}},
                     std::nullopt, evaluation::kDeflate);
  if (!packed) ADD_FAILURE() << packed.error().message();
  return packed.value_or("");
}

TEST(PageBombTest, FourParallelContentRequestsRenderOnceWithinBoundedMemory) {
  TempDir tmp;
  const std::string bomb = bombCartridge();
  std::ofstream(tmp / "bomb.zul.png", std::ios::binary) << bomb;
  ZulRun imported = RunZul({"--data-dir", tmp / "lib", "import", tmp / "bomb.zul.png"});
  ASSERT_EQ(imported.status, 0) << imported.err;
  std::smatch hash;
  ZulRun inspected = RunZul({"inspect", tmp / "bomb.zul.png"});
  ASSERT_TRUE(std::regex_search(inspected.out, hash, std::regex("H_png: ([0-9a-f]{64})"))) << inspected.out;

  std::filesystem::create_directories(tmp / "run");
  std::filesystem::create_directories(tmp / "empty-bin");
  Browser b({"--data-dir", tmp / "lib", "browse", "--no-open", "--port", "0"},
            {{"PATH", tmp / "empty-bin"}, {"XDG_RUNTIME_DIR", tmp / "run"}});
  std::smatch m;
  const std::string out = b.ReadUntil("Ctrl+C to stop.\n");
  ASSERT_TRUE(
      std::regex_search(out, m, std::regex("http://(127\\.0\\.0\\.1:([0-9]+))/\\?session=([0-9a-f]{64})")))
      << out;
  const std::string host = m[1], session = m[3];
  const auto port = static_cast<uint16_t>(std::stoi(m[2]));
  auto index = sendRequest(port, fmt::format("GET /?session={} HTTP/1.1\r\nHost: {}\r\n\r\n", session, host));
  ASSERT_TRUE(index && index->status == 200);
  std::smatch csrf;
  ASSERT_TRUE(std::regex_search(index->body, csrf, std::regex("name=\"zul-csrf\" content=\"([0-9a-f]{64})\"")));
  const std::string body = fmt::format("{{\"uri\":\"zul://sha256/{}\"}}", hash[1].str());
  auto opened = sendRequest(port, fmt::format("POST /api/open HTTP/1.1\r\nHost: {}\r\nX-ZUL-Session: {}\r\n"
                                           "X-ZUL-CSRF: {}\r\nContent-Type: application/json\r\n"
                                           "Content-Length: {}\r\n\r\n{}",
                                           host, session, csrf[1].str(), body.size(), body));
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;
  std::smatch content;
  ASSERT_TRUE(std::regex_search(opened->body, content, std::regex("\"content_url\":\"http://[^/]+(/content\\?ticket=[0-9a-f]{64})\"")))
      << opened->body;
  const std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n\r\n", content[1].str(), host);

  // Two rounds of four parallel requests: the first renders (once), the
  // second is answered from the kept page.
  std::string page;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const bool reset = resetPeak(b.pid());
    const long before = statusKiB(b.pid(), "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::optional<Reply>> replies(4);
    std::vector<std::thread> clients;
    for (auto& reply : replies) clients.emplace_back([&] { reply = sendRequest(port, request); });
    for (auto& client : clients) client.join();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKiB(b.pid(), "VmHWM");
    for (const auto& r : replies) {
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200);
      if (page.empty()) page = r->body;
      EXPECT_EQ(r->body, page);
    }
    std::printf("[ bomb     ] cartridge %zu bytes, page %zu bytes; four parallel requests %s: %.0f ms, rss %ld KiB, "
                "peak %ld KiB%s\n",
                bomb.size(), page.size(), round == 0 ? "(first)" : "(kept)", ms, before, peak,
                reset ? "" : " (since start)");
    std::fflush(stdout);
    EXPECT_LT(peak - before, kGrowthBoundKiB) << "the server's memory grew beyond its bound";
  }
  EXPECT_LT(page.size(), 6u << 20);
  EXPECT_EQ(b.Stop(SIGINT, 10s), 0);
}

}  // namespace
}  // namespace zul::testing
