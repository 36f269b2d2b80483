// Small cartridges for the evaluation, packing and unpacking tests, all
// built with the production writers so that each test changes one thing.
#ifndef ZUL_TESTS_ZUL_FIXTURES_H_
#define ZUL_TESTS_ZUL_FIXTURES_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/png.h"
#include "cartridge/png_codec.h"
#include "cartridge/zip.h"
#include "identity/key_id.h"
#include "evaluation/cartridge.h"

namespace zul::fixtures {

// An opaque, noisy RGB cover of width x height pixels.
inline std::string Cover(uint32_t width = 8, uint32_t height = 8) {
  cartridge::RGBAImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t{width} * height * 4);
  uint32_t x = 1;
  for (size_t i = 0; i < image.pixels.size(); i++) {
    x = x * 1664525u + 1013904223u;
    image.pixels[i] = i % 4 == 3 ? 0xff : static_cast<uint8_t>(x >> 24);
  }
  auto png = cartridge::encodePNG(image);
  if (!png) ADD_FAILURE() << png.error().message();
  return png.value_or("");
}

inline const std::string kTemplate =
    R"({"format":1,"protocol":"zul/1","name":"demo","title":"Demo","profile":"text",)"
    R"("type":"article","version":1,"entrypoint":"index.md"})";

// Resources deliberately out of name order, one of them nested.
inline std::vector<evaluation::Resource> Resources() {
  return {{"index.md", "# Demo\n\nSee [the guide](docs/guide/intro.md).\n"},
          {"docs/guide/intro.md", "# Intro\n"},
          {"b.txt", "bee"},
          {"a.txt", "ay"}};
}

// Fixed keys, so that packed bytes are the same on every run.
inline identity::KeyPair KeyOf(char fill) {
  auto key = identity::KeyFromSeed(std::string(identity::kSeedSize, fill));
  if (!key) ADD_FAILURE() << key.error().message();
  return key.value_or(identity::KeyPair{});
}
inline identity::KeyPair Key() { return KeyOf('k'); }
inline identity::KeyPair OtherKey() { return KeyOf('o'); }

// Pack of the fixture cover, template and resources.
inline std::string Packed(const std::optional<std::string>& private_key = std::nullopt,
                          int method = evaluation::kDeflate, const std::vector<evaluation::Resource>& resources = Resources()) {
  auto out = evaluation::Pack(Cover(), kTemplate, resources, private_key, method);
  if (!out) ADD_FAILURE() << out.error().message();
  return out.value_or("");
}
inline std::string Signed() { return Packed(Key().private_key); }

// The cartridge with its payload entries changed by edit and written again
// (stored) into the same cover.
inline std::string Rebuilt(std::string_view data, const std::function<void(std::vector<cartridge::File>&)>& edit) {
  auto png = cartridge::ParsePNG(data);
  if (!png) {
    ADD_FAILURE() << png.error().message();
    return "";
  }
  auto entries = cartridge::ParseZIP(png->zip);
  if (!entries) {
    ADD_FAILURE() << entries.error().message();
    return "";
  }
  edit(*entries);
  auto payload = cartridge::BuildZIP(*entries, cartridge::kMethodStore);
  if (!payload) {
    ADD_FAILURE() << payload.error().message();
    return "";
  }
  auto out = cartridge::BuildPNG(png->Cover(), *payload);
  if (!out) ADD_FAILURE() << out.error().message();
  return out.value_or("");
}

// The entry called name, for editing.
inline cartridge::File& Entry(std::vector<cartridge::File>& entries, std::string_view name) {
  for (cartridge::File& f : entries) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no entry " << name;
  return entries.front();
}

inline void Remove(std::vector<cartridge::File>& entries, std::string_view name) {
  std::erase_if(entries, [&](const cartridge::File& f) { return f.name == name; });
}

// A fresh directory, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zul-eval-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zul::fixtures

#endif  // ZUL_TESTS_ZUL_FIXTURES_H_
