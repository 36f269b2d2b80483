/*
 * Loads trusted certificates from PEM text into shared X509 handles held by Roots, then copies
 * them into an OpenSSL store for verification. AddPEM can be called several times and the list
 * only grows; addTo can be called any number of times after that.
 */
#include "transport/roots.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

namespace zul::transport {

size_t Roots::AddPEM(std::string_view pem) {
  // BIO_new_mem_buf takes an int length, so larger input is refused before the cast.
  if (pem.size() > INT_MAX) return 0;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  if (!bio) return 0;
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
      [](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
  // Empties this thread's OpenSSL error queue so errors left by the reader do not surface in later
  // OpenSSL calls.
  ERR_clear_error();
  if (!infos) return 0;
  size_t added = 0;
  for (int i = 0; i < sk_X509_INFO_num(infos.get()); i++) {
    X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
    if (!info->x509) continue;
    // Freeing the stack drops its own reference, so one is taken for the copy kept in certs_.
    X509_up_ref(info->x509);
    certs_.emplace_back(info->x509, X509_free);
    added++;
  }
  return added;
}

void Roots::addTo(X509_STORE* store) const {
  for (const auto& cert : certs_) {
    X509_STORE_add_cert(store, cert.get());  // a duplicate of a system root is harmless
  }
  ERR_clear_error();
}

}  // namespace zul::transport
