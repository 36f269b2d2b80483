// Certificates trusted beside the system's roots.
#ifndef ZUL_TRANSPORT_ROOTS_H_
#define ZUL_TRANSPORT_ROOTS_H_

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

typedef struct x509_st X509;
typedef struct x509_store_st X509_STORE;

namespace zul::transport {

class Roots {
 public:
  // Adds every PEM certificate in pem and returns how many it found; other
  // PEM blocks and text between blocks are skipped.
  size_t AddPEM(std::string_view pem);
  size_t size() const { return certs_.size(); }

  // Adds the certificates to a store that already holds the system roots.
  void addTo(X509_STORE* store) const;

 private:
  std::vector<std::shared_ptr<X509>> certs_;
};

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_ROOTS_H_
