// Errors as values.
//
// An Error is a cheap, immutable handle to a chain of nodes. Each node is
// either a package's error record (a subclass of ErrorNode), a plain message,
// or a wrap that adds text around its cause. Shared error values
// ("sentinels", whose text is their code) are compared by identity anywhere
// in the chain with Is; As finds the first node of a record type.
#ifndef ZUL_PLATFORM_ERROR_H_
#define ZUL_PLATFORM_ERROR_H_

#include <memory>
#include <string>
#include <utility>

namespace zul::platform {

class Error;

// One link of an error chain. Records override message() and, when they
// wrap another error, cause().
class ErrorNode {
 public:
  virtual ~ErrorNode() = default;
  virtual std::string message() const = 0;
  virtual const Error* cause() const { return nullptr; }
  // True when this record also stands for target although target's node is
  // not in the chain (a record that carries a kind beside its cause).
  virtual bool is(const Error& target) const {
    (void)target;
    return false;
  }
};

class Error {
 public:
  Error() = default;  // the empty handle: no error
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  // The whole chain rendered as text.
  std::string message() const { return node_ ? node_->message() : std::string(); }
  const ErrorNode* node() const { return node_.get(); }
  // The next error in the chain, or the empty handle.
  Error unwrap() const;
  explicit operator bool() const { return node_ != nullptr; }

 private:
  std::shared_ptr<const ErrorNode> node_;
};

namespace errors {

// A plain error whose text is msg. Each call makes a distinct identity, so a
// sentinel is one such value kept in a variable.
Error New(std::string msg);

// An error whose text is prefix + cause's text + suffix, wrapping cause
// (Go's fmt.Errorf with one %w).
Error Wrap(const Error& cause, std::string prefix, std::string suffix = "");

// Makes an error from a record type: errors::Make<cartridge::Error>(...).
template <class T, class... Args>
Error Make(Args&&... args) {
  return Error(std::make_shared<const T>(std::forward<Args>(args)...));
}

// True when target's node appears anywhere in err's chain, or a record in
// the chain says it stands for target.
bool Is(const Error& err, const Error& target);

// The first node of record type T in err's chain, or nullptr.
template <class T>
const T* As(const Error& err) {
  for (Error e = err; e; e = e.unwrap()) {
    if (const T* t = dynamic_cast<const T*>(e.node())) return t;
  }
  return nullptr;
}

}  // namespace errors
}  // namespace zul::platform

#endif  // ZUL_PLATFORM_ERROR_H_
