// The commands against a hostile local user and a damaged disk: special
// files never hang a command (or the library lock), links never carry a
// read or a write outside, and no damage is silently made worse.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/zul_runner.h"
#include "cli/test_files.h"
#include "platform/digest.h"
#include "storage/cartridges.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zul::testing {
namespace {

namespace fs = std::filesystem;
using storage::testing::Cover;
using storage::testing::Publisher;
using storage::testing::Unsigned;
using ::testing::HasSubstr;

// A command that should answer at once gets this long before it counts as
// hung.
constexpr int kPatience = 20;

// Each test gets a fresh TempDir. Data() is tmp_/data, and it reaches every command through
// --data-dir, so no test sees another's library.
class HardeningTest : public ::testing::Test {
 protected:
  std::string Data() const { return tmp_ / "data"; }
  // The library fans objects out by the first two hex digits of the hash. For example, hash
  // "ab12…" lives at DATA/objects/sha256/ab/ab12….zul.png.
  std::string ObjectPath(const std::string& hash) const {
    return Data() + "/objects/sha256/" + hash.substr(0, 2) + "/" + hash + ".zul.png";
  }
  // --data-dir DATA goes in front of the caller's arguments. kPatience is passed as the time
  // limit, so a blocked command ends its own run instead of stalling the suite.
  ZulRun Zul(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--data-dir", Data()});
    return RunZul(args, tmp_.path(), {}, kPatience);
  }
  std::string File(const std::string& name, const std::string& bytes) const {
    Spit(tmp_ / name, bytes);
    return tmp_ / name;
  }
  // The file is named after its hash. ASSERT_EQ inside this void helper returns only from the
  // helper, and the calling test goes on after a failed import.
  void Import(const std::string& bytes) const {
    const ZulRun r = Zul({"import", File(Hash(bytes) + ".zul.png", bytes)});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  TempDir tmp_;
};

// Opening a FIFO for reading blocks until a writer appears. Each command must instead refuse it at
// once with status 1 and the exact message.
TEST_F(HardeningTest, SpecialFilesAsArgumentsFailAtOnce) {
  const std::string fifo = tmp_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Spit(tmp_ / "site/index.md", "# hi\n");
  const std::string cover = File("cover.png", Cover());
  // Every input path shares this wording; only the --key path reports differently.
  const std::string not_regular = "zul: open " + fifo + ": not a regular file\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"inspect", fifo}, not_regular},
      {{"verify", fifo}, not_regular},
      {{"validate", fifo}, not_regular},
      {{"unpack", "--out", tmp_ / "out", fifo}, not_regular},
      {{"import", fifo}, not_regular},
      {{"pack", "--cover", fifo, "--out", tmp_ / "a.zul.png", tmp_ / "site"}, not_regular},
      {{"pack", "--cover", cover, "--key", fifo, "--out", tmp_ / "b.zul.png", tmp_ / "site"},
       "zul: key path is not a regular file\n"},
  };
  for (const Case& c : cases) {
    const ZulRun r = Zul(c.args);
    // c.args[0] names the command that failed in the test output.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // A FIFO as the publication's manifest or one of its files.
  ASSERT_EQ(::mkfifo((tmp_ / "site/manifest.json").c_str(), 0600), 0);
  // A FIFO as manifest.json is reported as an open failure, like a FIFO argument.
  ZulRun r = Zul({"pack", "--cover", cover, "--out", tmp_ / "c.zul.png", tmp_ / "site"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: open " + (tmp_ / "site/manifest.json") + ": not a regular file\n");
  // The manifest FIFO goes first, so the next run gets past the manifest and reaches page.md. That
  // FIFO is found while walking the publication and gets the "non-regular input" wording.
  fs::remove(tmp_ / "site/manifest.json");
  ASSERT_EQ(::mkfifo((tmp_ / "site/page.md").c_str(), 0600), 0);
  r = Zul({"pack", "--cover", cover, "--out", tmp_ / "d.zul.png", tmp_ / "site"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: non-regular input " + (tmp_ / "site/page.md") + "\n");
}

// The stored object is replaced by a FIFO of the same name. verify still exits 0 but reports
// MISSING_OBJECT. doctor fails with status 1. A following plain listing still succeeds, and export
// reports the open failure; each of these runs is bounded by kPatience.
TEST_F(HardeningTest, AFifoInTheLibraryNeverHangsNorHoldsTheLock) {
  const std::string cart = Unsigned();
  Import(cart);
  const std::string object = ObjectPath(Hash(cart));
  fs::remove(object);
  ASSERT_EQ(::mkfifo(object.c_str(), 0600), 0);
  ZulRun r = Zul({"library", "verify"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("MISSING_OBJECT " + Hash(cart) + " open " + object + ": not a regular file\n"));
  r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.out, HasSubstr("MISSING_OBJECT"));
  EXPECT_EQ(Zul({"library"}).status, 0);
  EXPECT_EQ(Zul({"export", "--out", tmp_ / "x.zul.png", Hash(cart)}).err,
            "zul: open " + object + ": not a regular file\n");
}

// A resource is swapped, again and again, with a link to a secret outside
// the publication (and a directory with a link to an outside directory)
// while pack runs: no cartridge may ever hold the secret.
TEST_F(HardeningTest, PackNeverReadsWhatIsSwappedInDuringTheWalk) {
  // The secret is "SECRET-" plus 40 x's, so any leak shows up when the cartridge bytes are
  // searched for "SECRET-".
  const std::string secret = "SECRET-" + std::string(40, 'x');
  Spit(tmp_ / "outside/secret.md", secret);
  Spit(tmp_ / "outside/dir/page.md", secret);
  Spit(tmp_ / "site/index.md", "# hi\n");
  Spit(tmp_ / "site/page.md", "# page\n");
  Spit(tmp_ / "site/dir/page.md", "# inner\n");
  // swap/ holds links with the same names as the site's page.md and dir. An exchange rename trades
  // a real entry for a link in one atomic step.
  fs::create_directories(tmp_ / "swap");
  fs::create_symlink(tmp_ / "outside/secret.md", tmp_ / "swap/page.md");
  fs::create_directory_symlink(tmp_ / "outside/dir", tmp_ / "swap/dir");
  const std::string cover = File("cover.png", Cover());

  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  // Each successful RENAME_EXCHANGE flips the pair, so the site alternates between real entries
  // and links to outside. The counter proves the race really ran.
  std::thread swapper([&] {
    while (!stop.load()) {
      for (const char* name : {"page.md", "dir"}) {
        const std::string a = tmp_ / ("site/" + std::string(name));
        const std::string b = tmp_ / ("swap/" + std::string(name));
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) swaps++;
      }
    }
  });
  int packed = 0;
  int refused = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  // The loop stops after 4 seconds or 400 packs, whichever comes first.
  for (int i = 0; std::chrono::steady_clock::now() < deadline && i < 400; i++) {
    const std::string out = tmp_ / ("out" + std::to_string(i) + ".zul.png");
    const ZulRun r =
        RunZul({"pack", "--cover", cover, "--out", out, tmp_ / "site"}, tmp_.path(), {}, kPatience);
    // break rather than return, so stop is set and the swapper is joined below.
    if (r.status == kTimedOut) {
      ADD_FAILURE() << "pack hung on run " << i;  // and the swapper is still joined
      break;
    }
    // A pack may succeed only without the secret. Any other ending must be a plain refusal with
    // status 1.
    if (r.status == 0) {
      packed++;
      EXPECT_EQ(Slurp(out).find("SECRET-"), std::string::npos) << "run " << i;
    } else {
      refused++;
      EXPECT_EQ(r.status, 1) << r.err;
    }
  }
  stop = true;
  swapper.join();
  // Zero swaps would mean no race was tested. Zero runs would mean nothing was checked.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(packed + refused, 0);
}

// "{}" is valid JSON but has no format. Import and doctor must both stop with status 1 and name
// the file, and the file must still read "{}" afterwards, so it was not rewritten.
TEST_F(HardeningTest, StateFilesWithoutFormatStopEveryCommand) {
  Publisher pub;
  const std::string v1 = pub.Pack({.version = 1});
  const std::string v2 = pub.Pack({.version = 2, .previous = Hash(v1)});
  Import(v2);
  // Importing v2 and trusting the key leaves both heads.json and identities/known.json present.
  ASSERT_EQ(Zul({"trust", "add", pub.Key()}).status, 0);
  for (const char* file : {"indexes/heads.json", "identities/known.json"}) {
    const std::string kept = Slurp(Data() + "/" + file);
    Spit(Data() + "/" + file, "{}");
    const std::string name = fs::path(file).filename().string();
    ZulRun r = Zul({"import", File("v1.zul.png", v1)});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_EQ(r.err, "zul: unsupported or invalid " + name + "\n");
    r = Zul({"doctor"});
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_EQ(r.err, "zul: unsupported or invalid " + name + "\n");
    EXPECT_EQ(Slurp(Data() + "/" + file), "{}");
    // The kept text goes back so the next iteration damages only the other file and the final
    // doctor passes.
    Spit(Data() + "/" + file, kept);
  }
  EXPECT_EQ(Zul({"doctor"}).status, 0);
}

// Deleting the object by hand leaves the state of a remove killed after the delete but before the
// catalogue changed. A second remove must complete it.
TEST_F(HardeningTest, AnInterruptedRemoveIsFinishedByTheNextOne) {
  const std::string cart = Unsigned();
  Import(cart);
  fs::remove(ObjectPath(Hash(cart)));  // killed after the delete
  ZulRun r = Zul({"library", "remove", Hash(cart)});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Zul({"doctor"});
  EXPECT_EQ(r.status, 0) << r.out;
}

// The catalogue write fails on a full disk after the object file went; once
// there is room, the removal is finished.
TEST_F(HardeningTest, ARemoveOnAFullDiskCanBeFinished) {
  // Mounting a tmpfs needs privileges, so the test is skipped rather than failed elsewhere.
  if (::geteuid() != 0) GTEST_SKIP() << "a small tmpfs for the full disk needs root";
  const std::string mnt = tmp_ / "disk";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // The destructor runs on every exit, including a failed ASSERT. MNT_DETACH detaches the mount
  // even while it is busy.
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string data = mnt + "/data";
  auto zul = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", data});
    return RunZul(args, tmp_.path(), {}, kPatience);
  };
  // Enough records that the catalogue spans more pages than one object.
  std::string first;
  // Distinct bodies give twelve distinct hashes. The first one is kept for removal.
  for (int i = 0; i < 12; i++) {
    const std::string cart = Unsigned({.body = "edition " + std::to_string(i)});
    if (i == 0) first = Hash(cart);
    ASSERT_EQ(zul({"import", File("c" + std::to_string(i) + ".zul.png", cart)}).status, 0);
  }
  {
    // 4096-byte blocks are written until a write fails, leaving the 1 MiB tmpfs full. The scope
    // closes the stream before later steps.
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  // remove fails on ENOSPC with status 1, yet the object file is already gone.
  ZulRun r = zul({"library", "remove", first});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no space left on device"));
  EXPECT_FALSE(fs::exists(data + "/objects/sha256/" + first.substr(0, 2) + "/" + first + ".zul.png"));
  fs::remove(mnt + "/filler");
  // With space freed, the same remove finishes it. doctor then counts 12 − 1 = 11 objects.
  r = zul({"library", "remove", first});
  EXPECT_EQ(r.status, 0) << r.err;
  r = zul({"doctor"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("objects: 11 "));
}

TEST_F(HardeningTest, ADamagedObjectIsRepairedByImportingTheGenuineOne) {
  const std::string cart = Unsigned();
  Import(cart);
  // The stored object's bytes are overwritten, so its content no longer matches its hash.
  Spit(ObjectPath(Hash(cart)), "damaged");
  EXPECT_EQ(Zul({"doctor"}).status, 1);
  // Importing the genuine bytes again must replace the damaged copy rather than treat the hash as
  // already stored.
  Import(cart);
  const ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp(ObjectPath(Hash(cart))), cart);
}

TEST_F(HardeningTest, TheDataDirectoryCannotBeRedirectedOrShared) {
  Import(Unsigned());
  fs::create_directories(tmp_ / "outside");
  // indexes is moved aside and replaced by a link to an empty outside directory. The command must
  // refuse it as not a directory and write nothing through it.
  fs::rename(Data() + "/indexes", tmp_ / "indexes.real");
  fs::create_directory_symlink(tmp_ / "outside", Data() + "/indexes");
  ZulRun r = Zul({"library"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: mkdir " + Data() + "/indexes: not a directory\n");
  EXPECT_TRUE(fs::is_empty(tmp_ / "outside"));
  fs::remove(Data() + "/indexes");
  fs::rename(tmp_ / "indexes.real", Data() + "/indexes");

  // perm_options::add sets group write without touching the other bits.
  fs::permissions(Data(), fs::perms::group_write, fs::perm_options::add);
  r = Zul({"library"});
  EXPECT_EQ(r.status, 1);
  // The message gives the remedy, chmod go-w, with the exact path.
  EXPECT_EQ(r.err, "zul: bad permissions of data directory " + Data() +
                       ": writable by group or others; run chmod go-w " + Data() + "\n");
  fs::permissions(Data(), fs::perms::group_write, fs::perm_options::remove);
  EXPECT_EQ(Zul({"library"}).status, 0);
}

TEST_F(HardeningTest, AHugeStateFileIsRefusedUnread) {
  Import(Unsigned());
  // A state file enlarged to 3 GiB must be refused by its size alone.
  const int fd = ::open((Data() + "/indexes/heads.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // int64_t{3} << 30 is 3221225472, which would overflow a 32-bit int. ftruncate leaves the file
  // sparse. The limit in the message, 268435456, is 256 MiB.
  ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);  // sparse: no disk taken
  ::close(fd);
  const ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: " + Data() + "/indexes/heads.json exceeds 268435456 bytes\n");
}

TEST_F(HardeningTest, DoctorReportsTheStaleTemporariesItRemoved) {
  const std::string cart = Unsigned();
  Import(cart);
  // fan is the two-digit directory holding the object, where an object temporary would be left.
  const std::string fan = fs::path(ObjectPath(Hash(cart))).parent_path().string();
  // The names follow the .zul-write- and .zul-object- patterns that doctor treats as stale
  // temporaries.
  Spit(Data() + "/indexes/.zul-write-12", "partial");
  Spit(fan + "/.zul-object-34", "partial");
  const ZulRun r = Zul({"doctor"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("removed stale temporary " + Data() + "/indexes/.zul-write-12\n"));
  EXPECT_THAT(r.out, HasSubstr("removed stale temporary " + fan + "/.zul-object-34\n"));
  EXPECT_FALSE(fs::exists(fan + "/.zul-object-34"));
  // The second doctor finds nothing left to remove, so it prints no "removed" line.
  EXPECT_EQ(Zul({"doctor"}).out.find("removed"), std::string::npos);
}

TEST_F(HardeningTest, TamperedSizesNeverGiveAWrongTotal) {
  const std::string a = Unsigned({.body = "a"});
  const std::string b = Unsigned({.body = "b"});
  Import(a);
  Import(b);
  const std::string catalogue = Slurp(Data() + "/indexes/library.json");
  // Replaces the first "\"size\": N" with the given text. If a and b have the same size, the two
  // calls hit the first and then the second such record in file order. find must succeed.
  auto tamper = [&](const std::string& cart, const std::string& size) {
    std::string text = Slurp(Data() + "/indexes/library.json");
    const std::string from = "\"size\": " + std::to_string(cart.size());
    text.replace(text.find(from), from.size(), "\"size\": " + size);
    Spit(Data() + "/indexes/library.json", text);
  };
  tamper(a, "-100000");
  // A negative size makes doctor set the catalogue aside and rebuild it, so the total is the true
  // a.size() + b.size().
  ZulRun r = Zul({"doctor"});  // the damaged catalogue is set aside and rebuilt
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("objects: 2 (" + std::to_string(a.size() + b.size()) + " bytes)"));

  // The original catalogue is restored, so the overflow case starts from untampered records.
  Spit(Data() + "/indexes/library.json", catalogue);
  // 9223372036854775807 is INT64_MAX. Each value alone is representable, but the sum of two
  // overflows, so doctor must refuse rather than print a wrapped total.
  tamper(a, "9223372036854775807");
  tamper(b, "9223372036854775807");
  r = Zul({"doctor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zul: invalid object sizes in the catalogue\n");
}

TEST_F(HardeningTest, ConcurrentConfigChangesAreAllSaved) {
  ASSERT_EQ(Zul({"config", "show"}).status, 0);
  constexpr int kWriters = 8;
  std::vector<std::string> hashes;
  // Each writer gets its own hash and URL, so every one of the eight updates can be found
  // afterwards.
  for (int i = 0; i < kWriters; i++) hashes.push_back(Hash("location " + std::to_string(i)));
  std::vector<std::thread> writers;
  std::vector<ZulRun> runs(kWriters);
  for (int i = 0; i < kWriters; i++) {
    // Thread i writes only runs[i], and i is captured by value.
    writers.emplace_back([&, i] {
      runs[i] =
          Zul({"config", "add-location", "sha256:" + hashes[i], "https://example.com/" + std::to_string(i)});
    });
  }
  // All joins come before runs is read.
  for (std::thread& t : writers) t.join();
  for (const ZulRun& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  const std::string config = Slurp(Data() + "/config.json");
  // Every hash present shows that no concurrent update was lost to another writer's save.
  for (const std::string& h : hashes) EXPECT_THAT(config, HasSubstr("sha256:" + h));
}

}  // namespace
}  // namespace zul::testing
