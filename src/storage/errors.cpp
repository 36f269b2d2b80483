#include "storage/errors.h"

#include "platform/coded.h"

namespace zul::storage {

namespace {

// A kind: a coded record whose text is its own word, which for two kinds
// is not the code they report.
class kindError : public platform::Coded {
 public:
  kindError(Code code, std::string text) : Coded(code, std::string()), text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

#define ZUL_STORAGE_KIND(fn, code, text)                                   \
  const Error& fn() {                                                      \
    static const Error e = errors::Make<kindError>(Code::code, text);      \
    return e;                                                              \
  }

ZUL_STORAGE_KIND(NotFound, kNotFound, "NOT_FOUND")
// A damaged stored object is a hash problem.
ZUL_STORAGE_KIND(ObjectIntegrity, kObjectHashMismatch, "OBJECT_INTEGRITY")
ZUL_STORAGE_KIND(StorageLimit, kStorageLimit, "STORAGE_LIMIT")
// An unsigned cartridge from the network is an identity problem.
ZUL_STORAGE_KIND(UnsignedRemote, kIdentityMismatch, "UNSIGNED_REMOTE")
ZUL_STORAGE_KIND(TofuRequired, kTofuRequired, "TOFU_REQUIRED")
ZUL_STORAGE_KIND(IndexRollback, kIndexRollback, "INDEX_ROLLBACK")
ZUL_STORAGE_KIND(IndexConflict, kIndexConflict, "INDEX_CONFLICT")
ZUL_STORAGE_KIND(DomainKeyChanged, kDomainKeyChanged, "DOMAIN_KEY_CHANGED")

#undef ZUL_STORAGE_KIND

Error stateError(std::string msg) { return errors::Make<StateError>(std::move(msg)); }

}  // namespace zul::storage
