// Real cartridges for the library's tests, packed from a tiny cover.
#ifndef ZUL_TESTS_STORAGE_CARTRIDGES_H_
#define ZUL_TESTS_STORAGE_CARTRIDGES_H_

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cartridge/png_codec.h"
#include "identity/key_id.h"
#include "storage/library.h"
#include "evaluation/cartridge.h"

namespace zul::storage::testing {

// A 2x2 opaque PNG.
inline const std::string& Cover() {
  static const std::string cover = [] {
    cartridge::RGBAImage img;
    img.width = 2;
    img.height = 2;
    img.pixels.assign(16, 0xff);
    img.pixels[0] = 0x20;
    return *cartridge::encodePNG(img);
  }();
  return cover;
}

// What one cartridge holds: its manifest's publication fields and its page.
struct Edition {
  std::string name = "news";
  int64_t version = 1;
  std::string previous;  // the bare hash the edition follows; none for version 1
  std::string body = "hello";
  int method = evaluation::kDeflate;  // kStore repacks the same manifest into other bytes
  std::string extra;           // further manifest members, each with a leading comma
};

inline std::string PackEdition(const Edition& e, const std::optional<std::string>& private_key) {
  std::string manifest = fmt::format(
      R"({{"format":1,"protocol":"zul/1","name":"{}","title":"Title","profile":"text","type":"article",)"
      R"("version":{},"entrypoint":"index.md")",
      e.name, e.version);
  if (!e.previous.empty()) manifest += fmt::format(R"(,"previous_release":"sha256:{}")", e.previous);
  manifest += e.extra + "}";
  auto packed = evaluation::Pack(Cover(), manifest, {{"index.md", "# " + e.body + "\n"}}, private_key, e.method);
  EXPECT_TRUE(packed) << packed.error().message();
  return packed ? *packed : std::string();
}

// An unsigned cartridge.
inline std::string Unsigned(Edition e = {}) { return PackEdition(e, std::nullopt); }

// A publisher with a fresh key, packing signed editions.
class Publisher {
 public:
  Publisher() : key_(*identity::GenerateKey()) {}
  const std::string& Key() const { return key_.key_id; }
  std::string Pack(const Edition& e) const { return PackEdition(e, key_.private_key); }

 private:
  identity::KeyPair key_;
};

// Opens a library, failing the test (and returning nullptr) when it cannot.
inline std::shared_ptr<Library> MustOpen(const std::string& dir) {
  auto lib = Open(dir);
  EXPECT_TRUE(lib) << lib.error().message();
  return lib ? *lib : nullptr;
}

}  // namespace zul::storage::testing

#endif  // ZUL_TESTS_STORAGE_CARTRIDGES_H_
