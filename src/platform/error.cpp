/*
 * Supplies the two built-in node kinds, a fixed message and a wrap that renders prefix, cause and
 * suffix, and walks chains for unwrap and Is.
 */
#include "platform/error.h"

namespace zul::platform {
namespace {

class MessageNode : public ErrorNode {
 public:
  explicit MessageNode(std::string msg) : msg_(std::move(msg)) {}
  std::string message() const override { return msg_; }

 private:
  std::string msg_;
};

class WrapNode : public ErrorNode {
 public:
  WrapNode(Error cause, std::string prefix, std::string suffix)
      : cause_(std::move(cause)), prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
  std::string message() const override { return prefix_ + cause_.message() + suffix_; }
  const Error* cause() const override { return &cause_; }

 private:
  Error cause_;
  std::string prefix_;
  std::string suffix_;
};

}  // namespace

Error Error::unwrap() const {
  // The empty handle unwraps to itself, which ends the loops in Is and As.
  if (!node_) return Error();
  const Error* c = node_->cause();
  return c ? *c : Error();
}

namespace errors {

Error New(std::string msg) { return Make<MessageNode>(std::move(msg)); }

Error Wrap(const Error& cause, std::string prefix, std::string suffix) {
  return Make<WrapNode>(cause, std::move(prefix), std::move(suffix));
}

bool Is(const Error& err, const Error& target) {
  // An empty target matches only an empty err.
  if (!target) return !err;
  for (Error e = err; e; e = e.unwrap()) {
    // Identity of the shared node is tried first, then the record's own is() claim; e is never
    // empty inside the loop, so node() is non-null.
    if (e.node() == target.node() || e.node()->is(target)) return true;
  }
  return false;
}

}  // namespace errors
}  // namespace zul::platform
