#include "storage/errors.h"

namespace zul::storage {

#define ZUL_STORAGE_KIND(fn, code)             \
  const Error& fn() {                          \
    static const Error e = errors::New(code);  \
    return e;                                  \
  }

ZUL_STORAGE_KIND(NotFound, "NOT_FOUND")
ZUL_STORAGE_KIND(ObjectIntegrity, "OBJECT_INTEGRITY")
ZUL_STORAGE_KIND(StorageLimit, "STORAGE_LIMIT")
ZUL_STORAGE_KIND(UnsignedRemote, "UNSIGNED_REMOTE")
ZUL_STORAGE_KIND(TofuRequired, "TOFU_REQUIRED")
ZUL_STORAGE_KIND(IndexRollback, "INDEX_ROLLBACK")
ZUL_STORAGE_KIND(IndexConflict, "INDEX_CONFLICT")
ZUL_STORAGE_KIND(DomainKeyChanged, "DOMAIN_KEY_CHANGED")

#undef ZUL_STORAGE_KIND

Error stateError(std::string msg) { return errors::Make<StateError>(std::move(msg)); }

}  // namespace zul::storage
