// A real HTTPS server for the network commands' tests: Debian's nginx on
// 127.0.0.1 with a throw-away configuration, serving one directory per test
// domain under a certificate from a CA made for the run.
#ifndef ZUL_TESTS_CLI_HOSTING_SERVER_H_
#define ZUL_TESTS_CLI_HOSTING_SERVER_H_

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

}  // namespace zul::testing

#endif  // ZUL_TESTS_CLI_HOSTING_SERVER_H_
