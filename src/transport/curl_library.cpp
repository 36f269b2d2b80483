#include "transport/curl_library.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string>

namespace zul::transport {
namespace {

// Points *slot at the library's symbol name; false when it has none.
template <class Fn>
bool resolve(void* library, const char* name, Fn* slot) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) return false;
  *slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// Every entry point, in the order of CurlLibrary; false at the first one missing.
bool resolveAll(void* h, CurlLibrary* c) {
  // clang-format off
  return resolve(h, "curl_global_init", &c->global_init) &&
         resolve(h, "curl_easy_init", &c->easy_init) &&
         resolve(h, "curl_easy_cleanup", &c->easy_cleanup) &&
         resolve(h, "curl_easy_reset", &c->easy_reset) &&
         resolve(h, "curl_easy_setopt", &c->easy_setopt) &&
         resolve(h, "curl_easy_getinfo", &c->easy_getinfo) &&
         resolve(h, "curl_easy_strerror", &c->easy_strerror) &&
         resolve(h, "curl_multi_init", &c->multi_init) &&
         resolve(h, "curl_multi_cleanup", &c->multi_cleanup) &&
         resolve(h, "curl_multi_setopt", &c->multi_setopt) &&
         resolve(h, "curl_multi_add_handle", &c->multi_add_handle) &&
         resolve(h, "curl_multi_remove_handle", &c->multi_remove_handle) &&
         resolve(h, "curl_multi_perform", &c->multi_perform) &&
         resolve(h, "curl_multi_poll", &c->multi_poll) &&
         resolve(h, "curl_multi_wakeup", &c->multi_wakeup) &&
         resolve(h, "curl_multi_info_read", &c->multi_info_read) &&
         resolve(h, "curl_multi_strerror", &c->multi_strerror) &&
         resolve(h, "curl_slist_append", &c->slist_append) &&
         resolve(h, "curl_slist_free_all", &c->slist_free_all) &&
         resolve(h, "curl_url", &c->url) &&
         resolve(h, "curl_url_cleanup", &c->url_cleanup) &&
         resolve(h, "curl_url_set", &c->url_set) &&
         resolve(h, "curl_url_strerror", &c->url_strerror) &&
         resolve(h, "SSL_CTX_get_cert_store", &c->ssl_ctx_get_cert_store);
  // clang-format on
}

Error cannotLoad(const char* name) {
  const char* why = dlerror();
  return errors::New(fmt::format("cannot load {}: {}", name, why ? why : "unknown error"));
}

}  // namespace

Result<CurlLibrary> loadCurlLibrary(const char* name) {
  void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return Fail(cannotLoad(name));
  CurlLibrary c;
  if (!resolveAll(h, &c)) {
    Error err = cannotLoad(name);
    dlclose(h);
    return Fail(std::move(err));
  }
  return c;
}

Result<const CurlLibrary*> curlLibrary() {
  // libcurl's global setup is not thread-safe: it runs here, once, before
  // any handle exists. The outcome is never destroyed, as idle sessions may
  // still be closed while the process exits.
  static const Result<CurlLibrary>* const loaded = [] {
    auto c = loadCurlLibrary(kCurlLibraryName);
    if (c) {
      const CURLcode rc = c->global_init(CURL_GLOBAL_DEFAULT);
      if (rc != CURLE_OK) {
        c = Fail(fmt::format("cannot initialise {}: {}", kCurlLibraryName, c->easy_strerror(rc)));
      }
    }
    return new Result<CurlLibrary>(std::move(c));
  }();
  if (!*loaded) return Fail(loaded->error());
  return &**loaded;
}

}  // namespace zul::transport
