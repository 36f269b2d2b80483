// The library's error kinds. Each kind is one shared coded error value
// whose text is its word; messages built around a kind wrap it, so callers
// test for the kind with errors::Is, and errors::CodeOf gives its code
// (OBJECT_INTEGRITY reports OBJECT_HASH_MISMATCH and UNSIGNED_REMOTE
// IDENTITY_MISMATCH), never the text.
#ifndef ZUL_STORAGE_ERRORS_H_
#define ZUL_STORAGE_ERRORS_H_

#include <string>

#include "platform/result.h"

namespace zul::storage {

const Error& NotFound();          // "NOT_FOUND": Get, Export, Remove
const Error& ObjectIntegrity();   // "OBJECT_INTEGRITY": Export
const Error& StorageLimit();      // "STORAGE_LIMIT": the storage limit of import
const Error& UnsignedRemote();    // "UNSIGNED_REMOTE": unsigned cartridge from the network
const Error& TofuRequired();      // "TOFU_REQUIRED": AcceptBinding
const Error& IndexRollback();     // "INDEX_ROLLBACK": AcceptBinding
const Error& IndexConflict();     // "INDEX_CONFLICT": AcceptBinding
const Error& DomainKeyChanged();  // "DOMAIN_KEY_CHANGED": AcceptBinding

// An error that carries only a message text (browser state uses it).
class StateError : public platform::ErrorNode {
 public:
  explicit StateError(std::string msg) : msg_(std::move(msg)) {}
  std::string message() const override { return msg_; }

 private:
  std::string msg_;
};

Error stateError(std::string msg);

}  // namespace zul::storage

#endif  // ZUL_STORAGE_ERRORS_H_
