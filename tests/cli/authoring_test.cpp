// init, keygen, pack and unpack as a publisher uses them.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "cli/publication.h"
#include "cli/zul_runner.h"

namespace zul::testing {
namespace {

namespace fs = std::filesystem;

// Reads a whole file in binary. A file that cannot be opened gives an empty string, because
// nothing is copied from its buffer.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const fs::path& p, const std::string& data) {
  // Creates missing parent directories first, so tests can write into nested paths of a fresh
  // publication.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Permission bits of p itself, not of a symlink's target, via lstat. If lstat fails, st stays
// zeroed and the result is 0.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Files directly in dir whose names start with prefix.
int countPrefixed(const fs::path& dir, const std::string& prefix) {
  int n = 0;
  // rfind(prefix, 0) can only match at position 0, so it tests for a prefix. Each match adds the
  // bool as 1.
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(prefix, 0) == 0;
  return n;
}

class AuthoringTest : public ::testing::Test {
 protected:
  // Runs the CLI with tmp_'s path. Tests pass relative paths to it and check the results through
  // path().
  ZulRun zul(const std::vector<std::string>& args) { return RunZul(args, tmp_.path()); }
  fs::path path(const std::string& name) const { return fs::path(tmp_.path()) / name; }

  // A fresh publication "site" and, optionally, a key "key.json".
  void initSite(const std::vector<std::string>& extra = {}) {
    // Options go between the command and the directory, which is always named site.
    std::vector<std::string> args{"init"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("site");
    ASSERT_EQ(zul(args).status, 0);
  }

  // Temporary directory owned by the fixture, fresh for each test.
  TempDir tmp_;
};

TEST_F(AuthoringTest, InitNamesThePublicationAfterItsDirectory) {
  // A name with a space and punctuation: the directory keeps it as given, while the manifest name
  // is derived by defaultName.
  ZulRun r = zul({"init", "My Site!"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "initialized My Site!\n");
  const std::string manifest = readAll(path("My Site!/manifest.json"));
  EXPECT_NE(manifest.find("\"name\":\"my-site\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"title\":\"Zulane publication\""), std::string::npos);
  EXPECT_EQ(readAll(path("My Site!/index.md")), "# Zulane publication\n\nSmall files. Independent worlds.\n");
  // The publication directory is private to the user, and the generated cover is readable and
  // writable by the user alone.
  EXPECT_EQ(modeOf(path("My Site!")), 0700u);
  EXPECT_EQ(modeOf(path("My Site!/cover.png")), 0600u);

  // With the static profile the entry page is HTML, and no index.md is written.
  ASSERT_EQ(zul({"init", "--profile", "static", "--title", "Hi & <b>", "static"}).status, 0);
  EXPECT_EQ(readAll(path("static/index.html")),
            "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Hi & <b></title></head>"
            "<body><main><h1>Hi & <b></h1><p>Small files. Independent worlds.</p></main></body></html>\n");
  EXPECT_FALSE(fs::exists(path("static/index.md")));
  const std::string static_manifest = readAll(path("static/manifest.json"));
  EXPECT_NE(static_manifest.find("\"entrypoint\":\"index.html\""), std::string::npos) << static_manifest;
  EXPECT_NE(static_manifest.find("\"profile\":\"static\""), std::string::npos);
  // The static publication packs and validates as it stands.
  ASSERT_EQ(zul({"pack", "--cover", "static/cover.png", "--out", "static.zul.png", "static"}).status, 0);
  EXPECT_EQ(zul({"validate", "static.zul.png"}).out, "UNSIGNED\n");
}

TEST(DefaultNameTest, LowerCasesAndJoinsWithDashes) {
  const struct {
    std::string directory;
    std::string name;
  } cases[] = {
      {"My Site!", "my-site"},
      {"/tmp/work/Docs 2/", "docs-2"},
      {"--a__b--", "a-b"},
      {"Caf\xc3\xa9 Noir", "caf-noir"},          // other letters become one dash
      {"\xc4\xb0stanbul", "istanbul"},           // U+0130 lower-cases into i
      {"\xe2\x84\xaa" "elvin", "kelvin"},          // the Kelvin sign lower-cases into k
      {"!!!", ""},
      {"\xff\xfe" "ab", "ab"},
  };
  // Runs defaultName directly, with no CLI involved.
  for (const auto& c : cases) EXPECT_EQ(cli::defaultName(c.directory), c.name) << c.directory;
}

TEST_F(AuthoringTest, InitRefusals) {
  // A directory that already holds a file, to show that init refuses it and leaves the file
  // untouched.
  fs::create_directory(path("taken"));
  writeAll(path("taken/keep.md"), "mine");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"init"}, 2, "zul: init requires exactly one directory\n"},
      {{"init", "a", "b"}, 2, "zul: init requires exactly one directory\n"},
      {{"init", "taken"}, 1, "zul: mkdir taken: file exists\n"},
      {{"init", "missing/child"}, 1, "zul: mkdir missing/child: no such file or directory\n"},
      {{"init", "!!!"}, 1, ""},  // no name can be made: the manifest rules refuse it
  };
  for (const auto& c : cases) {
    ZulRun r = zul(c.args);
    // Status 2 marks wrong arguments; 1 marks a failure while running.
    EXPECT_EQ(r.status, c.status) << c.args.back();
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(readAll(path("taken/keep.md")), "mine");
  EXPECT_FALSE(fs::exists(path("!!!"))) << "nothing is created when the manifest cannot be prepared";
}

TEST_F(AuthoringTest, KeygenNeverReplacesAKey) {
  ZulRun r = zul({"keygen", "--out", "keys/id.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind at 0 checks that the output begins with the public key line.
  EXPECT_EQ(r.out.rfind("public key: ed25519:", 0), 0u);
  EXPECT_NE(r.out.find("\nprivate key stored in: keys/id.json\n"), std::string::npos);
  EXPECT_EQ(modeOf(path("keys/id.json")), 0600u);
  const std::string key = readAll(path("keys/id.json"));

  // A second keygen to the same path fails, and the key file keeps its bytes.
  EXPECT_EQ(zul({"keygen", "--out", "keys/id.json"}).status, 1);
  EXPECT_EQ(readAll(path("keys/id.json")), key);
  ZulRun extra = zul({"keygen", "extra"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.err, "zul: keygen takes no positional arguments\n");
}

TEST_F(AuthoringTest, PackIsReproducibleAndNeverOverwrites) {
  initSite();
  ASSERT_EQ(zul({"keygen", "--out", "key.json"}).status, 0);
  // The same cover, key and compression for every pack, so only --out differs between runs.
  const std::vector<std::string> base{"pack", "--cover", "site/cover.png", "--key", "key.json", "--deflate"};
  auto packTo = [&](const std::string& out) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--out", out, "site"});
    return zul(args);
  };
  ZulRun first = packTo("a.zul.png");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "") << "options that do not shape the manifest are not warned about";
  const std::string bytes = readAll(path("a.zul.png"));
  EXPECT_EQ(first.out, "created a.zul.png (" + std::to_string(bytes.size()) + " bytes)\n");
  ASSERT_EQ(packTo("b.zul.png").status, 0);
  EXPECT_EQ(readAll(path("b.zul.png")), bytes) << "same directory, cover and key give the same bytes";

  writeAll(path("existing.zul.png"), "keep");
  ZulRun again = packTo("existing.zul.png");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(readAll(path("existing.zul.png")), "keep");
  // A refused pack must also leave no file with this prefix in the working directory.
  EXPECT_EQ(countPrefixed(tmp_.path(), ".zul-pack-"), 0) << "no temporary file remains";

  // The cover and manifest.json are not resources: only the entry page is.
  ZulRun inspect = zul({"inspect", "a.zul.png"});
  EXPECT_NE(inspect.out.find("entries: 3\n"), std::string::npos) << inspect.out;
}

TEST_F(AuthoringTest, PackRefusesBadInput) {
  initSite();
  const std::vector<std::string> pack{"pack", "--cover", "site/cover.png", "--out", "o.zul.png", "site"};

  ZulRun usage = zul({"pack", "--cover", "site/cover.png", "site"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "zul: pack requires DIRECTORY, --cover, and --out\n");

  // An upper-case file name is refused by the manifest's inventory rules. It is then removed, so
  // the next case fails only on the link.
  writeAll(path("site/Notes.md"), "x");
  ZulRun upper = zul(pack);
  EXPECT_EQ(upper.status, 1);
  EXPECT_EQ(upper.err, "zul: manifest: INVALID_INVENTORY: invalid inventory path \"Notes.md\"\n");
  fs::remove(path("site/Notes.md"));

  // A symlink to the existing page; pack must refuse it and write no output.
  fs::create_symlink("index.md", path("site/link.md"));
  ZulRun link = zul(pack);
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(link.err, "zul: non-regular input site/link.md\n");
  EXPECT_FALSE(fs::exists(path("o.zul.png")));
}

TEST_F(AuthoringTest, PackWithoutManifestUsesTheOptions) {
  // bare has no manifest.json, so pack builds one from the options. site is initialized only to
  // supply a cover.
  fs::create_directory(path("bare"));
  writeAll(path("bare/index.md"), "# Bare\n");
  ASSERT_EQ(zul({"init", "site"}).status, 0);
  // sha256: followed by 64 hex digits, the form the previous-release option takes here.
  const std::string prev = "sha256:" + std::string(64, 'a');
  ZulRun r = zul({"pack", "--cover", "site/cover.png", "--out", "bare.zul.png", "--name", "bare", "--version",
                  "2", "--previous-release", prev, "bare"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(zul({"unpack", "--out", "bare-out", "bare.zul.png"}).status, 0);
  const std::string manifest = readAll(path("bare-out/manifest.json"));
  EXPECT_NE(manifest.find("\"previous_release\":\"" + prev + "\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"version\":2"), std::string::npos);
  EXPECT_NE(manifest.find("\"name\":\"bare\""), std::string::npos);

  // With a manifest.json the template options have no effect, and pack
  // says so: a second edition packed with --version would otherwise come out
  // as another version 1 without a word.
  ZulRun kept = zul({"pack", "--cover", "site/cover.png", "--out", "site.zul.png", "--name", "other", "--version",
                     "7", "--previous-release", prev, "site"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err,
            "warning: site/manifest.json exists, so pack ignores --name, --version and --previous-release; set "
            "\"name\", \"version\" and \"previous_release\" in it instead (a next edition has \"version\" one "
            "above the previous edition's and \"previous_release\" set to \"sha256:\" and the previous "
            "cartridge's H_png)\n");
  ASSERT_EQ(zul({"unpack", "--out", "site-out", "site.zul.png"}).status, 0);
  // Unpacking yields the publication's own manifest byte for byte; the ignored options left no
  // trace in it.
  EXPECT_EQ(readAll(path("site-out/manifest.json")), readAll(path("site/manifest.json")));

  ZulRun titled = zul({"pack", "--cover", "site/cover.png", "--out", "titled.zul.png", "--title", "T", "site"});
  ASSERT_EQ(titled.status, 0) << titled.err;
  EXPECT_EQ(titled.err, "warning: site/manifest.json exists, so pack ignores --title; set \"title\" in it instead\n");
}

TEST_F(AuthoringTest, PackNamesResourcesWithSlashes) {
  initSite();
  // A backslash in a file name becomes a slash in the resource name, so unpack writes the file as
  // notes/a.md.
  writeAll(path("site/notes\\a.md"), "backslash");
  ZulRun r = zul({"pack", "--cover", "site/cover.png", "--out", "s.zul.png", "site"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(zul({"unpack", "--out", "out", "s.zul.png"}).status, 0);
  EXPECT_EQ(readAll(path("out/notes/a.md")), "backslash");
}

TEST_F(AuthoringTest, UnpackWritesFilesOrNothing) {
  initSite();
  fs::create_directories(path("site/docs/guide"));
  writeAll(path("site/docs/guide/intro.md"), "# Intro\n");
  ASSERT_EQ(zul({"keygen", "--out", "key.json"}).status, 0);
  ASSERT_EQ(zul({"pack", "--cover", "site/cover.png", "--out", "s.zul.png", "--key", "key.json", "site"}).status, 0);

  ZulRun r = zul({"unpack", "--out", "out", "s.zul.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "extracted to out\n");
  EXPECT_EQ(readAll(path("out/docs/guide/intro.md")), "# Intro\n");
  // Unpack also writes the signature and the manifest, not only the resources.
  EXPECT_TRUE(fs::exists(path("out/signature.sig")));
  EXPECT_TRUE(fs::exists(path("out/manifest.json")));

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"unpack", "s.zul.png"}, 2, "zul: unpack requires a cartridge and --out\n"},
      {{"unpack", "--out", "x", "site/cover.png"}, 3, ""},  // an ordinary PNG: no output at all
      {{"unpack", "--out", "out", "s.zul.png"}, 1, ""},     // the directory exists
      {{"unpack", "--out", "x", "missing.zul.png"}, 1, "zul: open missing.zul.png: no such file or directory\n"},
  };
  // No refused unpack prints anything on stdout. For status 3, an ordinary PNG, stderr must be
  // empty as well.
  for (const auto& c : cases) {
    ZulRun u = zul(c.args);
    EXPECT_EQ(u.status, c.status) << c.args.back();
    if (!c.err.empty() || c.status == 3) {
      EXPECT_EQ(u.err, c.err);
    }
    EXPECT_EQ(u.out, "");
  }
  // None of the refused cases leaves the x output directory behind.
  EXPECT_FALSE(fs::exists(path("x")));
}

}  // namespace
}  // namespace zul::testing
