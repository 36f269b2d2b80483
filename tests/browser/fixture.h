// A real library of packed and imported cartridges for the browser
// service's tests.
#ifndef ZUL_TESTS_BROWSER_FIXTURE_H_
#define ZUL_TESTS_BROWSER_FIXTURE_H_

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "browser/service.h"
#include "storage/cartridges.h"
#include "storage/temp_dir.h"
#include "evaluation/cartridge.h"

namespace zul::browser::testing {

// What a cartridge holds; the page links to page.md and to a peer.
struct Page {
  std::string name = "news";
  std::string title = "Title";
  int64_t version = 1;
  std::string body = "hello";
  std::string previous = "";  // the bare hash a later version follows; made up when empty
};

// Builds a manifest from the page and packs it with two files. index.md holds the body, a relative
// link to page.md, and a link to a peer content address made of 64 'a' characters.
inline std::string PackPage(const Page& p, const std::optional<std::string>& private_key) {
  std::string manifest = fmt::format(
      R"({{"format":1,"protocol":"zul/1","name":"{}","title":"{}","profile":"text","type":"article",)"
      R"("version":{},"entrypoint":"index.md")",
      p.name, p.title, p.version);
  // Version 1 has no previous_release. A later version without an explicit previous points at a
  // hash of 64 'c' characters, so it names a release that is never stored.
  if (p.version > 1) {
    manifest += fmt::format(R"(,"previous_release":"sha256:{}")",
                            p.previous.empty() ? std::string(64, 'c') : p.previous);
  }
  manifest += "}";
  auto packed = evaluation::Pack(storage::testing::Cover(), manifest,
                          {{"index.md", "# " + p.body + "\n\n[next](page.md) [peer](zul://sha256/" +
                                            std::string(64, 'a') + ")\n"},
                           {"page.md", "second page\n"}},
                          private_key, evaluation::kDeflate);
  // A pack failure is recorded but does not stop the test. The empty string returned then makes a
  // later step fail instead.
  EXPECT_TRUE(packed) << packed.error().message();
  return packed ? *packed : std::string();
}

class ServiceTest : public ::testing::Test {
 protected:
  // The library lives in the fixture's temporary directory. The ASSERT ends SetUp before the
  // service is built if opening failed.
  void SetUp() override {
    library_ = storage::testing::MustOpen(dir_.path());
    ASSERT_TRUE(library_);
    service_ = New(library_);
  }

  // Imports bytes and returns their hash.
  std::string Import(const std::string& bytes) {
    storage::ImportOptions options;
    options.source = "test";
    auto r = library_->Import(platform::Context(), bytes, options);
    EXPECT_TRUE(r) << r.error().message();
    // On a failed import the hash is empty, so opens built from it fail later in the test.
    return r ? r->object.hash : std::string();
  }

  Result<OpenResult> Open(const std::string& address, OpenFlags flags = {}) {
    return service_->Open(platform::Context(), address, flags);
  }

  // The content address of a stored object, with no file part, so it opens the entry point.
  static std::string Address(const std::string& hash) { return "zul://sha256/" + hash; }

  storage::testing::TempDir dir_;
  std::shared_ptr<storage::Library> library_;
  std::shared_ptr<Service> service_;
};

}  // namespace zul::browser::testing

#endif  // ZUL_TESTS_BROWSER_FIXTURE_H_
