/*
 * Tests writing and reading Ed25519 key files in a fresh temporary directory per test. WriteKey
 * takes a path and the 64-byte private key and stores only its first 32 bytes, as a hex seed in a
 * small JSON object. ReadKey reads that back and yields the same private key and key ID. The tests
 * cover permissions under different umasks, refusals with their exact messages, and input the
 * reader accepts though it differs from the written form.
 */
#include "identity/key_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/encoding.h"

namespace zul::identity {
namespace {

// A 32-byte seed as 64 hex digits, used to build the files for the read tests.
const char kSeedHex[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

// SetUp makes a unique directory with mkdtemp and TearDown removes it, so each test starts empty.
class KeyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zul-keyfile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // The path is single-quoted for the shell, and any cleanup error is ignored.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Writes the content under the test directory, replacing any file of that name, and returns the
  // full path.
  std::string Put(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(KeyFileTest, WritesOwnerOnlyAndReadsBack) {
  const KeyPair key = *GenerateKey();
  // umask is process-wide, so it is restored right after the call. Getting 0700 and 0600 under
  // umask 0 shows that WriteKey sets the modes itself.
  const mode_t old = ::umask(0);  // a permissive umask changes nothing
  // Neither a nor a/b exists yet; WriteKey creates both.
  const std::string path = dir_ + "/a/b/key.json";
  const Status st = WriteKey(path, key.private_key);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Mode(dir_ + "/a"), 0700u);
  EXPECT_EQ(Mode(dir_ + "/a/b"), 0700u);
  EXPECT_EQ(Mode(path), 0600u);
  // The file holds only the seed, the first 32 bytes of the private key, in this exact layout.
  EXPECT_EQ(Slurp(path), R"({"format":1,"type":"ed25519","seed":")" +
                             platform::HexEncode(key.private_key.substr(0, 32)) + "\"}");
  const auto back = ReadKey(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->private_key, key.private_key);
  EXPECT_EQ(back->key_id, key.key_id);
}

// Under umask 0777, creation modes alone would leave no bits at all; the owner bits still appear.
TEST_F(KeyFileTest, StrictUmaskStillGivesOwnerAccess) {
  const mode_t old = ::umask(0777);
  const Status st = WriteKey(dir_ + "/d/key.json", GenerateKey()->private_key);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Mode(dir_ + "/d"), 0700u);
  EXPECT_EQ(Mode(dir_ + "/d/key.json"), 0600u);
}

TEST_F(KeyFileTest, WriteRefusals) {
  const std::string key = GenerateKey()->private_key;
  const std::string existing = Put("existing.json", "keep");
  // WriteKey never overwrites: an existing file is refused and its content is unchanged.
  const Status exists = WriteKey(existing, key);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().message(), "open " + existing + ": file exists");
  EXPECT_EQ(Slurp(existing), "keep");

  // A path whose parent is a regular file is refused.
  const Status under_file = WriteKey(existing + "/key.json", key);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message(), "key parent is not a directory");

  // A bare 32-byte seed is refused; only a full-size private key is written.
  const Status short_key = WriteKey(dir_ + "/k.json", key.substr(0, 32));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message(), "invalid Ed25519 private key size");
}

TEST_F(KeyFileTest, ReadRefusals) {
  const std::string seed = std::string("\"") + kSeedHex + "\"";
  const std::string valid = Put("valid.json", R"({"format":1,"type":"ed25519","seed":)" + seed + "}");
  // The link points at a valid file yet is refused, so the path itself must be a regular file. The
  // lstat in the missing-file message fits this.
  ASSERT_EQ(::symlink(valid.c_str(), (dir_ + "/link.json").c_str()), 0);
  struct Case {
    std::string path, msg;
  };
  const Case cases[] = {
      {dir_ + "/link.json", "key path is not a regular file"},
      {dir_, "key path is not a regular file"},
      {dir_ + "/missing.json", "lstat " + dir_ + "/missing.json: no such file or directory"},
      {Put("extra.json", R"({"format":1,"type":"ed25519","seed":)" + seed + R"(,"note":"x"})"),
       "invalid key file: json: unknown field \"note\""},
      {Put("string-format.json", R"({"format":"1","type":"ed25519","seed":)" + seed + "}"),
       "invalid key file: json: cannot unmarshal string into field keyFile.format of type int"},
      {Put("empty.json", ""), "invalid key file: EOF"},
      {Put("cut.json", R"({"format":1,)"), "invalid key file: unexpected EOF"},
      {Put("format2.json", R"({"format":2,"type":"ed25519","seed":)" + seed + "}"), "unsupported key file"},
      {Put("type.json", R"({"format":1,"type":"Ed25519","seed":)" + seed + "}"), "unsupported key file"},
      {Put("seed62.json",
           R"({"format":1,"type":"ed25519","seed":")" + std::string(kSeedHex).substr(2) + "\"}"),
       "invalid key seed"},
      {Put("seed66.json", R"({"format":1,"type":"ed25519","seed":")" + std::string(kSeedHex) + "00\"}"),
       "invalid key seed"},
      {Put("seedx.json",
           R"({"format":1,"type":"ed25519","seed":"x)" + std::string(kSeedHex).substr(1) + "\"}"),
       "invalid key seed"},
  };
  for (const Case& c : cases) {
    const auto r = ReadKey(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.msg) << c.path;
  }
}

TEST_F(KeyFileTest, ReadingIsLenientWhereDecodersAre) {
  std::string upper = kSeedHex;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  const std::string expected_id = "ed25519:25NJQAMCWEFLPVKL73J4SZAHHIHOC4XT3KTCGJNPAINGR5YHKENA";
  // Accepted: uppercase hex, field names in any case, leading whitespace, and anything after the
  // first JSON value.
  for (const std::string& text : {
           R"({"format":1,"type":"ed25519","seed":")" + upper + "\"}",
           R"({"FORMAT":1,"Type":"ed25519","seed":")" + std::string(kSeedHex) + "\"}",
           R"( {"format":1,"type":"ed25519","seed":")" + std::string(kSeedHex) + "\"} trailing [",
       }) {
    // Every case reuses k.json, which is unlinked at the end of the loop body.
    const auto r = ReadKey(Put("k.json", text));
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    EXPECT_EQ(r->key_id, expected_id);
    EXPECT_EQ(platform::HexEncode(r->private_key.substr(0, 32)), kSeedHex);
    ::unlink((dir_ + "/k.json").c_str());
  }
}

}  // namespace
}  // namespace zul::identity
