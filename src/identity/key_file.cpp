#include "identity/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/encoding.h"
#include "platform/filepath.h"
#include "platform/fs.h"
#include "platform/json_decode.h"

namespace zul::identity {
namespace {

// A key file is about 100 bytes; reading stops here, well past any first
// value a key file can hold.
constexpr size_t kReadLimit = 65536;

// The directory part of a path, cleaned ("." when there is none).
std::string DirOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return platform::CleanPath(path.substr(0, slash + 1));
}

// Creates dir and its missing ancestors, each owner-only. Existing
// directories are left as they are.
Status MakeKeyDirs(const std::string& dir) {
  if (dir.empty() || dir == ".") return {};
  const std::string path = platform::CleanPath(dir);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail("key parent is not a directory");
  }
  const std::string parent = DirOf(path);
  if (parent != path) ZUL_RETURN_IF_ERROR(MakeKeyDirs(parent));
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno == EEXIST) return {};  // appeared meanwhile
    return Fail(platform::PathFailure("mkdir", path, errno));
  }
  // The umask may have taken bits away; set exactly owner-only.
  if (::chmod(path.c_str(), 0700) != 0) return Fail(platform::PathFailure("chmod", path, errno));
  return {};
}

struct KeyFileRecord {
  int64_t format = 0;
  std::string type;
  std::string seed;
};

Result<KeyFileRecord> DecodeKeyFile(std::string_view text) {
  size_t consumed = 0;
  ZUL_ASSIGN_OR_RETURN(platform::Json value, platform::DecodeJsonValue(text, &consumed));
  KeyFileRecord record;
  const std::vector<platform::JsonField> fields = {
      {"format",
       [&record](const platform::Json& v) -> Status {
         if (v.is_null()) return {};
         const auto n = v.as_int();
         if (!n) return Fail(platform::UnmarshalTypeError(v, "keyFile", "format", "int"));
         record.format = *n;
         return {};
       }},
      {"type", platform::ReadString("keyFile", "type", &record.type)},
      {"seed", platform::ReadString("keyFile", "seed", &record.seed)},
  };
  ZUL_RETURN_IF_ERROR(platform::BindObject(value, "keyFile", fields));
  return record;
}

}  // namespace

Status WriteKey(const std::string& path, std::string_view private_key) {
  if (private_key.size() != kPrivateKeySize) return Fail("invalid Ed25519 private key size");
  ZUL_RETURN_IF_ERROR(MakeKeyDirs(DirOf(path)));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(platform::PathFailure("open", path, errno));
  const std::string text = R"({"format":1,"type":"ed25519","seed":")" +
                           platform::HexEncode(private_key.substr(0, kSeedSize)) + "\"}";
  Status st = {};
  if (::fchmod(fd, 0600) != 0) {
    st = Fail(platform::PathFailure("chmod", path, errno));
  } else {
    st = platform::WriteAll(fd, path, text);
  }
  if (::close(fd) != 0 && st) st = Fail(platform::PathFailure("close", path, errno));
  return st;
}

Result<KeyPair> ReadKey(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(platform::PathFailure("lstat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("key path is not a regular file");
  // The file read must be the one lstat saw: a link, FIFO or other file
  // swapped in meanwhile is refused, and nothing blocks on a special file.
  auto text =
      platform::ReadAtMost(path, static_cast<int64_t>(kReadLimit), {.follow_links = false, .same_as = &st});
  if (!text) {
    if (platform::IsNotRegular(text.error())) return Fail("key path is not a regular file");
    return Fail(text.error());
  }
  auto record = DecodeKeyFile(*text);
  if (!record) return Fail(errors::Wrap(record.error(), "invalid key file: "));
  if (record->format != 1 || record->type != "ed25519") return Fail("unsupported key file");
  const auto seed = platform::HexDecode(record->seed);
  if (!seed || seed->size() != kSeedSize) return Fail("invalid key seed");
  return KeyFromSeed(*seed);
}

}  // namespace zul::identity
