// A hosting directory is plain static files: a stock web server serves it
// unchanged. The test starts nginx on 127.0.0.1 with a throw-away
// configuration, fetches the index and a cartridge over HTTP and compares
// the bytes with what was published.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixtures.h"
#include "publishing/publish.h"

// The process environment, passed unchanged to the spawned server.
extern char** environ;

namespace zul::publishing {
namespace {

using testing::Cartridge;
using testing::Key;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Fixed path of the server binary; the test skips when the binary is not executable there.
constexpr const char* kNginx = "/usr/sbin/nginx";

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  // Binds port 0 on loopback so the kernel picks a free port, reads it back with getsockname, and
  // closes the socket. Another process could take that port before the server binds it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Any failure returns -1, which the test rejects with ASSERT_GT.
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  // sin_port is in network byte order.
  return ntohs(addr.sin_port);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Everything nginx writes stays in the temporary directory; one process
// running as the current user serves the site as its web root.
std::string Config(const TempDir& dir, const std::string& root, int port) {
  // Braces meant for the server are doubled because fmt treats single braces as fields: {0} is the
  // temporary directory, {1} the port and {2} the web root. daemon off and master_process off keep
  // one foreground process, so the spawned pid is the one that serves and the one that is stopped.
  return fmt::format(R"(daemon off;
master_process off;
pid {0}/nginx.pid;
error_log {0}/error.log;
events {{ worker_connections 16; }}
http {{
  access_log off;
  client_body_temp_path {0}/body;
  proxy_temp_path {0}/proxy;
  fastcgi_temp_path {0}/fastcgi;
  uwsgi_temp_path {0}/uwsgi;
  scgi_temp_path {0}/scgi;
  server {{
    listen 127.0.0.1:{1};
    root {2};
  }}
}}
)",
                     dir.path(), port, root);
}

// nginx started on a configuration and stopped (and reaped) on destruction.
class Nginx {
 public:
  Nginx(const TempDir& dir, const std::string& config) {
    const std::string conf = dir / "nginx.conf";
    WriteText(conf, config);
    // The prefix ends in a slash. -p sets it, -e sets the error log and -c sets the configuration
    // file, all inside the temporary directory.
    const std::string prefix = dir.path() + "/";
    const std::string log = dir / "error.log";
    const char* argv[] = {kNginx, "-p", prefix.c_str(), "-e", log.c_str(), "-c", conf.c_str(), nullptr};
    // On spawn failure pid_ becomes -1, which started() reports and the destructor skips.
    if (::posix_spawn(&pid_, kNginx, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  ~Nginx() {
    // Only a spawned process is signalled; waitpid then reaps it, so no zombie outlives the test.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  // Waits (at most 5 seconds) for the port to accept connections.
  bool WaitReady(int port) const {
    // 100 tries, 50 ms apart, is the 5-second limit.
    for (int i = 0; i < 100; i++) {
      if (Accepts(port)) return true;
      int status = 0;
      // A server that has already exited will never accept, so waiting stops early and the test
      // can print the error log.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return false;  // exited
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// curl write callback: it appends each chunk of size * n bytes to the string given as out and
// reports every byte consumed. Returning less would make curl abort the transfer.
size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// status stays 0 when no response arrived; error is empty on success and otherwise holds curl's
// description.
struct Fetched {
  long status = 0;
  std::string body;
  std::string error;
};

Fetched Get(const std::string& url) {
  Fetched f;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Ignores any proxy settings in the environment, so the request goes straight to loopback.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  const CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) f.error = curl_easy_strerror(rc);
  // Read even after a failure; stays 0 if no response was received.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(curl);
  return f;
}

TEST(HostingDirectory, IsServedUnchangedByAStockWebServer) {
  if (::access(kNginx, X_OK) != 0) {
    GTEST_SKIP() << kNginx << " is missing (Debian package nginx-light): not testing a real web server";
  }
  TempDir dir;
  const std::string site = dir / "site";
  const std::string cartridge = Cartridge("news");
  // Publishes two cartridges with requested sequence 0. The index lists entries sorted by name, so
  // blog comes before news.
  auto index = Publish("news.example", site, Key().private_key, 0, {cartridge, Cartridge("blog", 1)});
  ASSERT_TRUE(index) << index.error().message();

  const int port = FreePort();
  ASSERT_GT(port, 0);
  Nginx nginx(dir, Config(dir, site, port));
  ASSERT_TRUE(nginx.started());
  // On timeout the server's own error log is printed to explain the failure.
  ASSERT_TRUE(nginx.WaitReady(port)) << ReadText(dir / "error.log");

  const std::string origin = fmt::format("http://127.0.0.1:{}", port);
  const Fetched served_index = Get(origin + "/.well-known/zul.json");
  ASSERT_EQ(served_index.error, "");
  EXPECT_EQ(served_index.status, 200);
  // The served index must match, byte for byte, what Publish returned as raw.
  EXPECT_EQ(served_index.body, index->raw);
  auto reread = ParseIndex(served_index.body, "news.example");
  ASSERT_TRUE(reread) << reread.error().message();

  // Index 1 because the entries are sorted: blog, then news.
  const Entry& news = reread->payload.cartridges[1];
  ASSERT_EQ(news.name, "news");
  // The entry url is a same-origin path, so it is appended to the origin.
  const Fetched served_cartridge = Get(origin + news.url);
  ASSERT_EQ(served_cartridge.error, "");
  EXPECT_EQ(served_cartridge.status, 200);
  EXPECT_EQ(served_cartridge.body, cartridge);
}

}  // namespace
}  // namespace zul::publishing
