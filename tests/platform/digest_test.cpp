/*
 * Checks SHA-256 against three known answers, both whole and streamed in pieces, and SHA-512
 * against one. The 56-byte kTwoBlocks input needs 56 + 1 + 8 = 65 bytes once padded, so it spans
 * two 64-byte blocks.
 */
#include "platform/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding.h"

namespace zul::platform {
namespace {

constexpr const char* kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(Sha256, KnownAnswers) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.input;
    // In pieces of every size, and continued from a copy taken half way.
    for (size_t piece = 1; piece <= c.input.size(); piece++) {
      Sha256Stream s;
      for (size_t i = 0; i < c.input.size() / 2; i += piece) {
        s.Update(std::string_view(c.input).substr(i, std::min(piece, c.input.size() / 2 - i)));
      }
      // The copy must hold an independent state: garbage added to the original afterwards never
      // reaches the copy's digest.
      Sha256Stream copy = s;
      s.Update("garbage that the copy never sees");
      copy.Update(std::string_view(c.input).substr(c.input.size() / 2));
      EXPECT_EQ(copy.FinishHex(), c.hex) << c.input << " in pieces of " << piece;
    }
  }
}

TEST(Sha512, KnownAnswer) {
  const Sha512Digest d = Sha512("abc");
  // The raw 64 digest bytes are hex-encoded for comparison.
  EXPECT_EQ(HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

}  // namespace
}  // namespace zul::platform
