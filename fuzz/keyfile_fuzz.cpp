// Feeds arbitrary bytes to ReadKey through a scratch file. A key that reads
// must be 64 bytes whose identifier decodes back to its public half.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "identity/key_file.h"
#include "identity/key_id.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/zul-keyfile-fuzz-XXXXXX";
    return std::string(mkdtemp(dir)) + "/key.json";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto key = zul::identity::ReadKey(path);
  if (key) {
    if (key->private_key.size() != zul::identity::kPrivateKeySize) __builtin_trap();
    auto pub = zul::identity::DecodePublicKey(key->key_id);
    if (!pub || std::string(reinterpret_cast<const char*>(pub->data()), pub->size()) != key->private_key.substr(32)) {
      __builtin_trap();
    }
  }
  return 0;
}
