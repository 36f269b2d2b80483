// The fixture and the verify floor of scripts/library-bench.
//
//   library_maker make DIR N SPARES_DIR
//     A library of N small signed cartridges, each its own publication, as
//     N imports would leave it (object files, catalogue, heads, identities),
//     plus 8 more cartridges in SPARES_DIR for the benchmark to import. The
//     cartridges are packed and signed in-process on both cores and written
//     without the library's per-file flushes: 100,000 flushed imports would
//     take far longer than the measurements themselves.
//
//   library_maker floor DIR
//     Reads, hashes and evaluates every object file of the library in DIR on
//     both cores (the unavoidable work of `library verify`) and prints the
//     milliseconds it took.
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cartridge/png_codec.h"
#include "identity/key_id.h"
#include "platform/fs.h"
#include "platform/time.h"
#include "storage/evaluation.h"
#include "storage/library.h"
#include "storage/state_files.h"
#include "evaluation/cartridge.h"

namespace {

using namespace zul;

constexpr int kSpares = 8;
constexpr int kKeys = 16;  // publishers, each with many publications

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "library_maker: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(fmt::format("{}: {}", what, r.error().message()));
  return std::move(*r);
}

// Runs work(i) for i in [0, n) on both cores.
template <class F>
void parallel(size_t n, F&& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < n; i = next++) work(i);
  };
  std::thread other(run);
  run();
  other.join();
}

struct packer {
  std::string cover;
  std::vector<identity::KeyPair> keys;

  packer() {
    cartridge::RGBAImage img;
    img.width = img.height = 4;
    img.pixels.assign(64, 0x80);
    cover = must(cartridge::encodePNG(img), "encode cover");
    for (int k = 0; k < kKeys; k++) keys.push_back(must(identity::GenerateKey(), "generate key"));
  }

  // Cartridge i: its own publication name, title and page.
  std::string pack(size_t i) const {
    const std::string manifest = fmt::format(
        R"({{"format":1,"protocol":"zul/1","name":"publication-{}","title":"Publication number {}",)"
        R"("profile":"text","type":"article","version":1,"entrypoint":"index.md"}})",
        i, i);
    const std::string page = fmt::format("# Publication {}\n\nA short page of text, number {}.\n", i, i);
    return must(evaluation::Pack(cover, manifest, {{"index.md", page}}, keys[i % keys.size()].private_key, evaluation::kDeflate),
                "pack");
  }
};

// A benchmark fixture's object file, written without flushing.
void writeObject(const std::string& root, const std::string& hash, const std::string& bytes) {
  const std::string dir = fmt::format("{}/objects/sha256/{}", root, hash.substr(0, 2));
  ::mkdir(dir.c_str(), 0700);  // already there for most objects
  const std::string path = fmt::format("{}/{}.zul.png", dir, hash);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) die("create " + path);
  auto st = platform::WriteAll(fd, path, bytes);
  ::close(fd);
  if (!st) die(st.error().message());
}

int make(const std::string& root, size_t n, const std::string& spares) {
  // Open lays out the data directory and writes the configuration.
  must(storage::Open(root), "open library");
  const packer p;
  std::vector<storage::Object> objects(n);
  const platform::Time now = platform::Now();
  parallel(n, [&](size_t i) {
    const std::string bytes = p.pack(i);
    const zul::evaluation::Cartridge c = must(zul::evaluation::Parse(bytes), "evaluate");
    objects[i] = must(storage::objectFromCartridge(c, "local"), "catalogue record");
    objects[i].imported_at = now;
    writeObject(root, objects[i].hash, bytes);
  });

  storage::libraryState catalogue = storage::libraryState::Fresh();
  storage::headState heads = storage::headState::Fresh();
  storage::identityState identities = storage::identityState::Fresh();
  for (storage::Object& o : objects) {
    heads.heads[storage::publicationKey(o.public_key, o.name)] =
        storage::Head{o.public_key, o.name, o.version, o.hash, o.manifest_sha256,
                     std::string(storage::kChainContinuous)};
    storage::observeIdentity(identities.identities, o.public_key, now);
    std::string hash = o.hash;
    catalogue.objects.emplace(std::move(hash), std::move(o));
  }
  for (Status st : {storage::writeAtomicJSON(root + "/indexes/library.json", catalogue),
                    storage::writeAtomicJSON(root + "/indexes/heads.json", heads),
                    storage::writeAtomicJSON(root + "/identities/known.json", identities)}) {
    if (!st) die(st.error().message());
  }

  std::filesystem::create_directories(spares);
  for (int k = 0; k < kSpares; k++) {
    const std::string path = fmt::format("{}/spare-{}.zul.png", spares, k);
    const std::string bytes = p.pack(n + static_cast<size_t>(k));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) die("create " + path);
    auto st = platform::WriteAll(fd, path, bytes);
    ::close(fd);
    if (!st) die(st.error().message());
  }
  return 0;
}

int floor(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& sub : std::filesystem::directory_iterator(root + "/objects/sha256")) {
    for (const auto& f : std::filesystem::directory_iterator(sub.path())) files.push_back(f.path().string());
  }
  const auto t0 = std::chrono::steady_clock::now();
  parallel(files.size(), [&](size_t i) {
    const std::string bytes = must(platform::ReadBoundedFile(files[i], 64 << 20), "read");
    must(zul::evaluation::Parse(bytes), "evaluate");  // hashes the file too
  });
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.1f\n", ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Packing and evaluating allocate and free large buffers per cartridge;
  // handing them back to the system each time costs more than the work.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "make") return make(args[1], std::stoul(args[2]), args[3]);
  if (args.size() == 2 && args[0] == "floor") return floor(args[1]);
  die("usage: library_maker make DIR N SPARES_DIR | library_maker floor DIR");
}
