// A real HTTPS server for the network commands' tests: Debian's nginx on
// 127.0.0.1 with a throw-away configuration, serving one directory per test
// domain under a certificate from a CA made for the run. Header only, like
// the rest of tests/support, so every test package can use it.
#ifndef ZUL_TESTS_SUPPORT_HOSTING_SERVER_H_
#define ZUL_TESTS_SUPPORT_HOSTING_SERVER_H_

#include "support/spawn.h"
#include "support/test_pki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zul::testing {

// A certificate authority and one server certificate naming every domain.
struct TestCertificates {
  std::string ca_file;    // the CA certificate, PEM
  std::string cert_file;  // the server certificate, PEM
  std::string key_file;   // the server key, PEM
};

// Makes the CA and the server certificate as PEM files in dir.
void MakeTestCertificates(const std::string& dir, const std::vector<std::string>& domains, TestCertificates* out);

class HostingServer {
 public:
  // Starts nginx for the domains, serving dir/sites/<domain>/ as each
  // domain's web root (the directories are created empty). A download
  // slower than a fast disk can be asked for with rate_limit (bytes per
  // second, 0 for none). nullptr, with the reason in *why, when nginx is
  // missing or does not start.
  static std::unique_ptr<HostingServer> Start(const std::string& dir, const std::vector<std::string>& domains,
                                              int64_t rate_limit, std::string* why);
  ~HostingServer();
  HostingServer(const HostingServer&) = delete;
  HostingServer& operator=(const HostingServer&) = delete;

  // 127.0.0.1:<port>, the dial address of every domain.
  std::string Address() const;
  const std::string& CAFile() const { return certs_.ca_file; }
  std::string Root(const std::string& domain) const { return dir_ + "/sites/" + domain; }
  // Stops nginx; the domains become unreachable.
  void Stop();

 private:
  HostingServer() = default;

  std::string dir_;
  TestCertificates certs_;
  int port_ = 0;
  pid_t pid_ = -1;
};

namespace hosting_detail {

// A port that was free a moment ago.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

inline bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

inline std::string FindNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(p, X_OK) == 0) return p;
  }
  return "";
}

}  // namespace hosting_detail

inline void MakeTestCertificates(const std::string& dir, const std::vector<std::string>& domains, TestCertificates* out) {
  const TestCA ca;
  const Issued issued = ca.Issue(domains);
  out->ca_file = dir + "/ca.pem";
  out->cert_file = dir + "/server.pem";
  out->key_file = dir + "/server.key";
  std::ofstream(out->ca_file) << ca.cert_pem();
  std::ofstream(out->cert_file) << issued.cert_pem;
  std::ofstream(out->key_file) << issued.key_pem;
}

inline std::unique_ptr<HostingServer> HostingServer::Start(const std::string& dir, const std::vector<std::string>& domains,
                                                    int64_t rate_limit, std::string* why) {
  const std::string nginx = hosting_detail::FindNginx();
  if (nginx.empty()) {
    *why = "nginx is not installed (apt-get install nginx-light)";
    return nullptr;
  }
  std::unique_ptr<HostingServer> s(new HostingServer());
  s->dir_ = dir;
  std::filesystem::create_directories(dir + "/tmp");
  MakeTestCertificates(dir, domains, &s->certs_);
  for (int attempt = 0; attempt < 5; attempt++) {
    s->port_ = hosting_detail::FreePort();
    std::string servers;
    for (const std::string& d : domains) {
      std::filesystem::create_directories(s->Root(d));
      servers += fmt::format(
          "  server {{ listen 127.0.0.1:{}{} ssl; server_name {}; ssl_certificate {}; ssl_certificate_key {}; "
          "root {}; limit_rate {}; }}\n",
          s->port_, servers.empty() ? " default_server" : "", d, s->certs_.cert_file, s->certs_.key_file,
          s->Root(d), rate_limit);
    }
    const std::string conf = dir + "/nginx.conf";
    std::ofstream(conf) << fmt::format(
        "daemon off;\nmaster_process off;\nerror_log {0}/error.log;\npid {0}/nginx.pid;\n"
        "events {{ worker_connections 64; }}\n"
        "http {{\n  access_log off;\n  default_type application/octet-stream;\n"
        "  client_body_temp_path {0}/tmp; proxy_temp_path {0}/tmp; fastcgi_temp_path {0}/tmp;\n"
        "  uwsgi_temp_path {0}/tmp; scgi_temp_path {0}/tmp;\n{1}}}\n",
        dir, servers);
    Command cmd;
    cmd.program = nginx;
    cmd.args = {"-e", dir + "/error.log", "-p", dir, "-c", conf};
    cmd.in = "";
    const pid_t pid = Spawn(cmd);
    s->pid_ = pid;
    for (int i = 0; i < 100; i++) {
      if (hosting_detail::Accepts(s->port_)) return s;
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        s->pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    s->Stop();
  }
  *why = "nginx did not start; see " + dir + "/error.log";
  return nullptr;
}

inline HostingServer::~HostingServer() { Stop(); }

inline std::string HostingServer::Address() const { return fmt::format("127.0.0.1:{}", port_); }

inline void HostingServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_HOSTING_SERVER_H_
