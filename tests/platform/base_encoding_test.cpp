/*
 * Checks the Base32 and Base64 codecs against the RFC 4648 vectors, and checks that decoding
 * refuses any text the encoder would not write. Base32 is written without padding and standard
 * Base64 with it. The URL-safe form uses - and _ with no padding.
 */
#include <gtest/gtest.h>

#include "platform/base32.h"
#include "platform/base64.h"

namespace zul::platform {
namespace {

// The RFC 4648 test vectors, without padding for Base32.
TEST(Base32, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base32Encode(plain), encoded);
    EXPECT_EQ(Base32Decode(encoded), std::optional<std::string>(plain));
  }
}

TEST(Base32, RefusesWhatTheEncoderNeverWrites) {
  // Refused inputs are lowercase, padding, a space, a newline, the digit 1, and lengths 1, 3 and
  // 6, which no byte count encodes to (0 to 5 bytes give 0, 2, 4, 5, 7 or 8 characters).
  for (const char* bad : {"my", "MY==", "MZX W6", "MZXW6\n", "M", "MZX", "MZXW6Y", "MZ1W"}) {
    EXPECT_FALSE(Base32Decode(bad).has_value()) << bad;
  }
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), std::optional<std::string>(plain));
  }
  // The bytes FB FF split into the 6-bit values 62, 63 and 60, which standard Base64 writes as
  // "+/8" and the URL form as "-_8".
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_EQ(Base64UrlDecode("-_8"), std::optional<std::string>("\xfb\xff"));
}

TEST(Base64, RefusesNonCanonicalText) {
  // "Zh==" has nonzero unused low bits where "Zg==" has none, so it is non-canonical. "Zg" and
  // "Zm8" lack their padding, and "-_8=" uses URL letters in standard text.
  for (const char* bad : {"Zg", "Zh==", "Zm9v\n", "Z===", "Zm8", "-_8="}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
  EXPECT_FALSE(Base64UrlDecode("Zg==").has_value());
  EXPECT_FALSE(Base64UrlDecode("+/8").has_value());
}

}  // namespace
}  // namespace zul::platform
