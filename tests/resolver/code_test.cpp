// Code: one stable code for a failure of any layer, through any wrapping.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/context.h"
#include "platform/fs.h"
#include "resolver/error.h"
#include "publishing/index.h"
#include "storage/errors.h"
#include "transport/error.h"
#include "uri/error.h"
#include "evaluation/validation_error.h"

namespace zul::resolver {
namespace {

// Each case builds an error from a different layer and expects Code to reduce it to one code
// string. This must hold even after Wrap adds prefixes or a transport Failure nests another
// failure inside it.
TEST(CodeTest, ClassifiesEveryLayer) {
  using transport::Failure;
  // Wrapping adds a prefix to the message, yet the code must still come from the storage kind
  // underneath.
  const zul::Error wrapped_tofu = errors::Wrap(storage::TofuRequired(), "binding: ");
  // A network failure wrapping a policy failure met while dialing. The expected NETWORK_POLICY
  // shows that the inner policy cause wins over the outer NetworkError kind.
  const zul::Error policy_while_connecting =
      Failure(transport::NetworkError(), "GET", Failure(transport::NetworkPolicy(), "dial", "non-public address"));
  // what labels the case in failure output; err is the input; code is the expected result, empty
  // for a default zul::Error.
  struct Case {
    std::string what;
    zul::Error err;
    std::string code;
  } cases[] = {
      {"no error", zul::Error(), ""},
      {"resolver error", errorf("FILE_NOT_FOUND", "{} is outside", "a.md"), "FILE_NOT_FOUND"},
      {"wrapped resolver error", errors::Wrap(errorCode("OFFLINE_MISS"), "open: "), "OFFLINE_MISS"},
      {"library kind through a wrap", wrapped_tofu, "TOFU_REQUIRED"},
      {"rollback", storage::IndexRollback(), "INDEX_ROLLBACK"},
      {"conflict", storage::IndexConflict(), "INDEX_CONFLICT"},
      {"key changed", errors::Wrap(storage::DomainKeyChanged(), "", ": a changed"), "DOMAIN_KEY_CHANGED"},
      {"not found", storage::NotFound(), "NOT_FOUND"},
      {"storage limit", storage::StorageLimit(), "STORAGE_LIMIT"},
      {"unsigned remote", storage::UnsignedRemote(), "IDENTITY_MISMATCH"},
      {"damaged object", errors::Wrap(storage::ObjectIntegrity(), "", ": stored bytes do not match"),
       "OBJECT_HASH_MISMATCH"},
      {"address", errors::Wrap(uri::Invalid("forbidden byte at position 6"), "peer: "), "INVALID_URI"},
      {"index", publishing::ParseIndex("{}", "site.test").error(), "INVALID_INDEX"},
      {"gone", Failure(transport::HTTPStatus(), "GET", "HTTP status 410", 410), "NOT_FOUND"},
      {"missing", Failure(transport::HTTPStatus(), "GET", "HTTP status 404", 404), "NOT_FOUND"},
      {"server error", Failure(transport::HTTPStatus(), "GET", "HTTP status 500", 500), "NETWORK_ERROR"},
      {"offline", Failure(transport::OfflineMiss(), "GET", "offline"), "OFFLINE_MISS"},
      {"too large", Failure(transport::ResponseTooLarge(), "GET", "actual"), "NETWORK_POLICY"},
      {"redirect", Failure(transport::RedirectNotSupported(), "GET", "redirect"), "NETWORK_POLICY"},
      {"encoding", Failure(transport::ContentEncodingNotSupported(), "GET", "gzip"), "NETWORK_POLICY"},
      {"policy met while connecting", policy_while_connecting, "NETWORK_POLICY"},
      {"timeout", Failure(transport::Timeout(), "GET", "deadline"), "TIMEOUT"},
      {"canceled", Failure(transport::Canceled(), "GET", "canceled"), "CANCELED"},
      {"tls", Failure(transport::TLSError(), "GET", "unknown authority"), "TLS_ERROR"},
      {"connection refused", Failure(transport::NetworkError(), "GET", "refused"), "NETWORK_ERROR"},
      {"cancellation", errors::Wrap(platform::ContextCanceled(), "lock: "), "CANCELED"},
      {"validation", errors::Make<evaluation::ValidationError>("INVALID_MANIFEST", "bad"), "INVALID_MANIFEST"},
      {"import expectation", errors::New("IDENTITY_MISMATCH: unexpected cartridge author"), "IDENTITY_MISMATCH"},
      {"import version", errors::New("VERSION_UNAVAILABLE: expected version 2, got 1"), "VERSION_UNAVAILABLE"},
      {"library file", errors::Wrap(platform::PathFailure("write", "/d/objects/sha256/ab/x", ENOSPC), "import: "),
       "IO_ERROR"},
      {"anything else", errors::New("NO_HISTORY"), "NETWORK_ERROR"},
  };
  // The table also fixes mappings whose names differ. UnsignedRemote gives IDENTITY_MISMATCH and
  // ObjectIntegrity gives OBJECT_HASH_MISMATCH. HTTP 404 and 410 give NOT_FOUND, while 500 gives
  // NETWORK_ERROR. Too large, redirect and encoding failures give NETWORK_POLICY. An unrecognized
  // text such as NO_HISTORY falls back to NETWORK_ERROR rather than an empty code.
  for (const Case& c : cases) EXPECT_EQ(Code(c.err), c.code) << c.what;
}

// errorCode alone gives just the code, and errorf appends a colon and the formatted detail.
TEST(CodeTest, MessageIsTheCodeAloneWithoutDetail) {
  EXPECT_EQ(errorCode("NOT_FOUND").message(), "NOT_FOUND");
  EXPECT_EQ(errorf("NOT_FOUND", "{}", "gone").message(), "NOT_FOUND: gone");
  // wrap gives the code, a colon, then the detail; for TofuRequired the detail is the code again,
  // so it shows twice.
  EXPECT_EQ(wrap(storage::TofuRequired()).message(), "TOFU_REQUIRED: TOFU_REQUIRED");
}

}  // namespace
}  // namespace zul::resolver
