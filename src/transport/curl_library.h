// libcurl, loaded when the first fetch needs it.
//
// Most commands never reach the network, and linking libcurl would make every
// process load it and its own libraries (TLS, Kerberos, LDAP, SSH, ...) at
// start. The library is opened instead on first use, and only its entry
// points that the transport calls are resolved. Its headers still give the
// types and constants.
#ifndef ZUL_TRANSPORT_CURL_LIBRARY_H_
#define ZUL_TRANSPORT_CURL_LIBRARY_H_

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "platform/result.h"

namespace zul::transport {

inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The entry points, each with its function's own type.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_strerror) multi_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  // From the OpenSSL that libcurl itself loaded, so that extra roots go into
  // the very store it verifies with.
  decltype(&::SSL_CTX_get_cert_store) ssl_ctx_get_cert_store = nullptr;
};

// Opens the shared library called name and resolves every entry point, or
// fails with "cannot load <name>: <reason>" naming what is missing. A library
// that opened stays loaded for the life of the process.
Result<CurlLibrary> loadCurlLibrary(const char* name);

// The process's libcurl, loaded and initialised by the first call; every
// later call returns the first outcome.
Result<const CurlLibrary*> curlLibrary();

}  // namespace zul::transport

#endif  // ZUL_TRANSPORT_CURL_LIBRARY_H_
