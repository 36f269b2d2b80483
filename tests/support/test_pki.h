// A certificate authority made at test time, and server certificates it
// issues, as PEM text. Header-only so that any test package can use it.
#ifndef ZUL_TESTS_SUPPORT_TEST_PKI_H_
#define ZUL_TESTS_SUPPORT_TEST_PKI_H_

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zul::testing {

// A server certificate and its private key.
struct Issued {
  // PEM text of a certificate signed by the authority that issued it.
  std::string cert_pem;
  // The matching private key as unencrypted PEM, since keyPEM passes no cipher.
  std::string key_pem;
};

namespace pki_detail {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Aborts the whole process instead of returning an error, so each helper below either succeeds or
// ends the test binary, and callers never receive a null key, certificate or buffer.
inline void check(bool ok) {
  if (!ok) std::abort();  // a broken fixture, not a finding
}

inline Key newKey() {
  // Each call makes a fresh P-256 key, so no two certificates share a key.
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr);
  return key;
}

inline void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Giving both issuer and subject lets "hash" compute a subject key identifier from the subject's
  // public key and "keyid" copy the issuer's subject key identifier; the issuer must therefore
  // already carry that extension.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr);
  // Position -1 appends. The certificate keeps its own copy, which is why ext is freed right
  // after.
  check(X509_add_ext(cert, ext, -1) == 1);
  X509_EXTENSION_free(ext);
}

// A certificate for subject's key, valid from an hour ago for a day. A null
// issuer makes it self-signed.
inline Cert newCert(const std::string& common_name, EVP_PKEY* subject, X509* issuer) {
  Cert cert(X509_new(), X509_free);
  check(cert != nullptr);
  // Version value 2 means X.509 v3, the only version that may carry the extensions added later.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1);
  // Clearing the top bit keeps the 128-bit value below 2^127, so its DER INTEGER needs no leading
  // zero byte and stays at 16 octets.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Backdating by an hour lets a verifier whose clock runs slightly behind still accept the
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // X509_set_issuer_name copies the name; with a null issuer the certificate names itself, which
  // makes it self-signed.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  // Only the public key is set here; extensions must be added before sign(), because signing
  // covers them and any later change breaks the signature.
  check(X509_set_pubkey(cert.get(), subject) == 1);
  return cert;
}

inline void sign(X509* cert, EVP_PKEY* signer) { check(X509_sign(cert, signer, EVP_sha256()) > 0); }

inline std::string certPEM(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_X509(bio.get(), cert) == 1);
  char* data = nullptr;
  // The pointer aims into the BIO's buffer, so the string is built before the BIO is freed on
  // return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

inline std::string keyPEM(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace pki_detail

class TestCA {
 public:
  // key_ is initialised before cert_ because it is declared first, and cert_'s initialiser needs
  // key_.get().
  explicit TestCA(const std::string& common_name = "zul test CA")
      : key_(pki_detail::newKey()), cert_(pki_detail::newCert(common_name, key_.get(), nullptr)) {
    using namespace pki_detail;
    // CA:TRUE and keyCertSign are what let a verifier accept certificates signed by this one; the
    // subject key identifier is what Issue's "keyid" reads.
    addExtension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
    // Self-signed: signed with its own key, after all extensions are in place.
    sign(cert_.get(), key_.get());
  }

  std::string cert_pem() const { return pki_detail::certPEM(cert_.get()); }

  // A server certificate for the given DNS names and IP addresses.
  Issued Issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips = {}) const {
    using namespace pki_detail;
    Key key = newKey();
    const std::string cn = dns_names.empty() ? (ips.empty() ? "server" : ips[0]) : dns_names[0];
    Cert cert = newCert(cn, key.get(), cert_.get());
    std::string san;
    for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
    addExtension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), cert_.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
    // With no names at all, the certificate has no subjectAltName extension.
    if (!san.empty()) addExtension(cert.get(), cert_.get(), NID_subject_alt_name, san);
    // Signed with the authority's key_, not the new leaf key.
    sign(cert.get(), key_.get());
    return Issued{certPEM(cert.get()), keyPEM(key.get())};
  }

 private:
  pki_detail::Key key_;
  pki_detail::Cert cert_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_TEST_PKI_H_
