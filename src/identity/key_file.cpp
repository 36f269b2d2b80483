#include "identity/key_file.h"

#include <sys/stat.h>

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

// Opens the key's directory, creating it and its missing ancestors
// owner-only; existing directories are left as they are.
Result<platform::Directory> OpenKeyDir(const std::string& dir) {
  auto opened = dir == "." ? platform::Directory::Open(dir) : platform::Directory::Create(dir, 0700);
  if (opened) return opened;
  const auto* failure = errors::As<platform::PathError>(opened.error());
  if (failure != nullptr && failure->error_number() == ENOTDIR) return Fail("key parent is not a directory");
  return opened;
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
  const std::string dir = DirOf(path);
  ZUL_ASSIGN_OR_RETURN(platform::Directory parent, OpenKeyDir(dir));
  const std::string text = R"({"format":1,"type":"ed25519","seed":")" +
                           platform::HexEncode(private_key.substr(0, kSeedSize)) + "\"}";
  // The key appears whole or not at all, and never replaces a file: a
  // half-written key would lose the identity it was meant to keep.
  const std::string leaf = path.substr(path.rfind('/') + 1);
  Status st = platform::CreateNewFile(parent.fd(), leaf, path, text, 0600, ".zul-key-");
  if (!st && platform::IsExist(st.error())) return Fail(platform::PathFailure("open", path, EEXIST));
  return st;
}

Result<KeyPair> ReadKey(const std::string& path) {
  ZUL_ASSIGN_OR_RETURN(const struct stat st, platform::Lstat(path));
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
