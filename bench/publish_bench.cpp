// Publishing 200 editions of 50 publications into one hosting directory,
// one edition per iteration, against the floor of hashing and writing the
// same bytes in the same run: SHA-256 of every cartridge, each written to a
// new file and flushed, and the index bytes written, flushed and renamed
// into place. Publication also evaluates every cartridge (signature
// included), checks the existing index and signs the new one. Target: time
// per edition / floor <= 2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridge_floor.h"
#include "identity/key_id.h"
#include "platform/digest.h"
#include "publishing/publish.h"
#include "evaluation/cartridge.h"

namespace {

using namespace zul;
using bench::die;

constexpr int kEditions = 200;
constexpr int kPublications = 50;

struct Fixture {
  std::string private_key;
  std::vector<std::vector<std::string>> editions;  // [edition][publication]
  std::string root;

  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Edition e (from 1) of every publication: a small noisy cover and a page
// of about 2 KiB, signed, each following the publication's previous edition.
std::vector<std::string> packEdition(const std::string& cover, const std::string& key, int e,
                                     const std::vector<std::string>* previous) {
  std::vector<std::string> out;
  uint32_t x = static_cast<uint32_t>(e);
  for (int p = 0; p < kPublications; p++) {
    std::string manifest = fmt::format(
        R"({{"format":1,"protocol":"zul/1","name":"publication-{}","title":"Publication {}","profile":"text",)"
        R"("type":"article","version":{},"entrypoint":"index.md")",
        p, p, e);
    if (previous != nullptr) manifest += R"(,"previous_release":"sha256:)" + evaluation::hashBytes((*previous)[p]) + "\"";
    manifest += "}";
    auto packed = evaluation::Pack(cover, manifest, {{"index.md", "# Edition\n\n" + bench::words(x, 2048)}}, key, evaluation::kDeflate);
    if (!packed) die(packed.error().message());
    out.push_back(std::move(*packed));
  }
  return out;
}

Fixture& get() {
  static Fixture* f = [] {
    auto* f = new Fixture;
    auto key = identity::GenerateKey();
    if (!key) die("key generation failed");
    f->private_key = key->private_key;
    const std::string cover = bench::noisyCover(16, 7);
    for (int e = 1; e <= kEditions; e++) {
      const std::vector<std::string>* previous = f->editions.empty() ? nullptr : &f->editions.back();
      f->editions.push_back(packEdition(cover, f->private_key, e, previous));
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "zul-publish-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) die("mkdtemp failed");
    f->root = tmpl;
    std::filesystem::create_directories(f->root + "/floor/zul");
    return f;
  }();
  return *f;
}

void writeFlushed(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0) {
    die("floor write failed: " + path);
  }
  ::close(fd);
}

// Hashing and writing the edition's bytes, and an index of the size the
// publication writes.
void floorEdition(const std::string& dir, const std::vector<std::string>& cartridges, size_t index_size) {
  for (const std::string& c : cartridges) {
    const std::string h = platform::Sha256Hex(c);
    writeFlushed(dir + "/zul/" + h + ".zul.png", c);
  }
  writeFlushed(dir + "/index.tmp", std::string(index_size, ' '));
  if (::rename((dir + "/index.tmp").c_str(), (dir + "/index.json").c_str()) != 0) die("floor rename failed");
}

double g_ratio = 0;

void BM_PublishEdition(benchmark::State& state) {
  Fixture& f = get();
  const std::string site = f.root + "/site";
  size_t edition = 0;
  size_t index_size = 0;
  g_ratio = bench::timeAgainstFloor(
      state, "publish",
      [&] { floorEdition(f.root + "/floor", f.editions[edition % kEditions], index_size); },
      [&] {
        auto index = publishing::Publish("news.example", site, f.private_key, 0, f.editions[edition % kEditions]);
        if (!index) die(index.error().message());
        index_size = index->raw.size();
        edition++;
      });
}

BENCHMARK(BM_PublishEdition)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kEditions);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete &get();
  std::printf("publish one edition of %d cartridges / hashing and writing the same bytes: %.2fx (target <= 2x)\n",
              kPublications, g_ratio);
  return 0;
}
