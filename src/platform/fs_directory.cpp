/*
 * Directory wraps an open directory descriptor together with a path that is used only in messages,
 * and resolves each relative name through that descriptor rather than through the path. parentOf
 * opens the directory that contains a name beneath the descriptor (openBeneath follows no links)
 * and returns the leaf, and most operations then act on that pair with the *at system calls. Every
 * system call is preceded by ZUL_FS_INJECT, so a hook can make it fail with a chosen errno. Atomic
 * writes, removals and renames flush the affected directory afterwards.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs_internal.h"

namespace zul::platform {

using namespace fs_detail;

// Opens path as given, relative to the working directory; O_DIRECTORY makes a non-directory fail
// with ENOTDIR instead of being accepted.
Result<Directory> Directory::Open(const std::string& path) {
  ZUL_FS_INJECT("open", path);
  const int raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (raw < 0) return Fail(PathFailure("open", path, errno));
  return Directory(Fd(raw), path);
}

// Works like mkdir -p: each prefix ending before a slash is made in turn, then the full path is
// opened. For "/srv/x/y" the prefixes are "/srv", "/srv/x" and "/srv/x/y"; the search starts at
// index 1, so the root itself is never made.
Result<Directory> Directory::Create(const std::string& path, mode_t mode) {
  if (path.empty()) return Fail(PathFailure("mkdir", path, ENOENT));
  size_t slash = 0;
  do {
    slash = path.find('/', slash + 1);
    const std::string prefix = path.substr(0, slash);
    // A trailing slash also lands here: for "a/" the last prefix is "a/", which is skipped, and
    // the loop ends because slash is npos.
    if (prefix.back() == '/') continue;  // the root, or a doubled slash
    ZUL_FS_INJECT("mkdir", prefix);
    if (::mkdir(prefix.c_str(), mode) != 0) {
      // An existing entry is accepted only if it is a directory; stat follows links, so a link to
      // a directory also passes.
      if (errno != EEXIST) return Fail(PathFailure("mkdir", prefix, errno));
      struct stat st {};
      if (::stat(prefix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        return Fail(PathFailure("mkdir", prefix, ENOTDIR));
      }
      // In a do-while, continue jumps to the condition, so npos still ends the loop.
      continue;
    }
    // The umask may have taken bits away; set them on the directory just
    // made, never through a link swapped in since.
    ZUL_RETURN_IF_ERROR(openMadeDir(AT_FDCWD, prefix, mode, prefix));
  } while (slash != std::string::npos);
  // The handle from openMadeDir is dropped; the returned Directory comes from a fresh open of the
  // whole path.
  return Open(path);
}

// Joins the shown path and a name for messages only: "out" and "a/b" give "out/a/b", and "/" and
// "a" give "/a"; an empty side gives plain concatenation.
std::string Directory::Show(std::string_view name) const {
  if (name.empty() || path_.empty()) return path_ + std::string(name);
  std::string s = path_;
  if (s.back() != '/') s += '/';
  s.append(name);
  return s;
}

Result<struct stat> Directory::Stat() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) return Fail(PathFailure("stat", path_, errno));
  return st;
}

// Splits name at its last slash: "a/b/c" yields an open "a/b" and the leaf "c". A name without a
// slash yields a duplicate of this directory's descriptor, so the caller always owns the returned
// Fd.
Result<std::pair<Fd, std::string>> Directory::parentOf(const std::string& name) const {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    const int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return Fail(PathFailure("open", path_, errno));
    return std::make_pair(Fd(dup), name);
  }
  const std::string parent = name.substr(0, slash);
  ZUL_FS_INJECT("open", Show(parent));
  const int raw = openBeneath(fd_.get(), parent, O_RDONLY | O_DIRECTORY, 0);
  if (raw < 0) return Fail(PathFailure("open", Show(parent), errno));
  return std::make_pair(Fd(raw), name.substr(slash + 1));
}

Result<struct stat> Directory::Lstat(const std::string& name) const {
  ZUL_ASSIGN_OR_RETURN(auto parent, parentOf(name));
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports a link itself rather than its target.
  if (::fstatat(parent.first.get(), parent.second.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(PathFailure("lstat", Show(name), errno));
  }
  return st;
}

Result<Directory> Directory::Sub(const std::string& name) const {
  ZUL_FS_INJECT("open", Show(name));
  const int raw = openBeneath(fd_.get(), name, O_RDONLY | O_DIRECTORY, 0);
  if (raw < 0) return Fail(PathFailure("open", Show(name), errno));
  return Directory(Fd(raw), Show(name));
}

// Makes each element of name in turn, descending through descriptors rather than paths. Every
// element is opened with O_NOFOLLOW, so a link in the chain fails with ENOTDIR instead of being
// followed. check runs on every element, whether it already existed or was just made.
Result<Directory> Directory::MakeDirs(const std::string& name, const DirCheck& check, mode_t mode) const {
  if (!plainName(name)) return Fail(PathFailure("mkdir", Show(name), EINVAL));
  Fd cur(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!cur.valid()) return Fail(PathFailure("open", path_, errno));
  std::string shown = path_;
  size_t start = 0;
  // The loop ends when start passes name.size(): the last part sets slash to name.size(), so start
  // becomes size + 1.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    shown += "/" + part;
    bool created = false;
    ZUL_FS_INJECT("mkdir", shown);
    if (::mkdirat(cur.get(), part.c_str(), mode) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return Fail(PathFailure("mkdir", shown, errno));
    }
    const int next = ::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int e = errno;
      // O_NOFOLLOW on a link gives ELOOP, reported as ENOTDIR because the element is not a
      // directory.
      return Fail(PathFailure("mkdir", shown, e == ELOOP ? ENOTDIR : e));
    }
    cur = Fd(next);
    // The umask may have taken bits away; a new directory is exactly mode.
    if (created && ::fchmod(cur.get(), mode) != 0) return Fail(PathFailure("chmod", shown, errno));
    struct stat st {};
    if (::fstat(cur.get(), &st) != 0) return Fail(PathFailure("stat", shown, errno));
    if (check) ZUL_RETURN_IF_ERROR(check(st, shown));
    start = slash + 1;
  }
  return Directory(std::move(cur), shown);
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the S_ISREG check rejects
// it. When same_as is given, a file with a different device or inode fails with ESTALE.
Result<OpenedFile> Directory::OpenRead(const std::string& name, const struct stat* same_as) const {
  const std::string shown = Show(name);
  ZUL_FS_INJECT("open", shown);
  const int raw = openBeneath(fd_.get(), name, O_RDONLY | O_NONBLOCK, 0);
  if (raw < 0) return Fail(PathFailure("open", shown, errno));
  OpenedFile f;
  f.fd = Fd(raw);
  if (::fstat(raw, &f.st) != 0) return Fail(PathFailure("stat", shown, errno));
  if (!S_ISREG(f.st.st_mode)) return Fail(errors::Make<NotRegularError>(shown));
  if (same_as != nullptr && (f.st.st_dev != same_as->st_dev || f.st.st_ino != same_as->st_ino)) {
    return Fail(PathFailure("open", shown, ESTALE));
  }
  return f;
}

// The size is checked twice: first from fstat, then by reading limit + 1 bytes, so a file that
// grew after the fstat is still caught. With limit 100, a read of 101 bytes fails.
Result<std::string> Directory::ReadBounded(const std::string& name, int64_t limit) const {
  ZUL_ASSIGN_OR_RETURN(OpenedFile f, OpenRead(name));
  const std::string shown = Show(name);
  if (f.st.st_size > limit) return Fail(fmt::format("{} exceeds {} bytes", shown, limit));
  ZUL_ASSIGN_OR_RETURN(std::string data, ReadOpened(f, shown, limit + 1));
  if (static_cast<int64_t>(data.size()) > limit)
    return Fail(fmt::format("{} exceeds {} bytes", shown, limit));
  return data;
}

Result<std::string> Directory::ReadPrefix(const std::string& name, int64_t max_bytes) const {
  ZUL_ASSIGN_OR_RETURN(OpenedFile f, OpenRead(name));
  return ReadOpened(f, Show(name), max_bytes);
}

Status Directory::WriteAtomic(const std::string& name, std::string_view bytes, mode_t mode,
                              std::string_view temp_prefix) const {
  // Wraps the fixed bytes as a source that hands them to the sink in one call.
  return WriteAtomicFrom(
      name, [bytes](const ByteSink& sink) { return sink(bytes); }, mode, temp_prefix);
}

Status Directory::WriteAtomicFrom(const std::string& name, const ByteSource& source, mode_t mode,
                                  std::string_view temp_prefix) const {
  // The temporary file is made in the target's own directory, so renameat replaces the target
  // within one directory.
  ZUL_ASSIGN_OR_RETURN(auto parent, parentOf(name));
  const int dirfd = parent.first.get();
  const std::string shown = Show(name);
  const std::string dir_shown = dirPart(shown);
  ZUL_ASSIGN_OR_RETURN(TempName t, writeTemp(dirfd, dir_shown, temp_prefix, source, mode));
  // Unless t.name is cleared, the destructor removes the temporary file on every early return
  // below.
  TempCleanup cleanup{dirfd, &t};
  ZUL_FS_INJECT("rename", t.shown + " " + shown);
  if (::renameat(dirfd, t.name.c_str(), dirfd, parent.second.c_str()) != 0) {
    return Fail(PathFailure("rename", t.shown + " " + shown, errno));
  }
  t.name.clear();  // renamed: nothing left to remove
  // The flush makes the rename itself durable, not only the file's contents.
  return syncDirFd(dirfd, dir_shown);
}

Status Directory::CreateNew(const std::string& name, std::string_view bytes, mode_t mode,
                            std::string_view temp_prefix) const {
  ZUL_ASSIGN_OR_RETURN(auto parent, parentOf(name));
  return CreateNewFile(parent.first.get(), parent.second, Show(name), bytes, mode, temp_prefix);
}

Result<Directory::Match> Directory::CreateOrMatch(const std::string& name, std::string_view bytes, mode_t mode,
                                                  std::string_view temp_prefix) const {
  // Reading one byte beyond bytes tells a longer file apart from an equal one. For "abc", enough
  // is 4; a file holding "abcd" reads as "abcd", which compares different.
  const int64_t enough = static_cast<int64_t>(bytes.size()) + 1;  // one byte more tells a longer file
  auto existing = ReadPrefix(name, enough);
  if (existing) return *existing == bytes ? Match::kSame : Match::kDifferent;
  if (!IsNotExist(existing.error())) return Fail(existing.error());
  auto created = CreateNew(name, bytes, mode, temp_prefix);
  if (created) return Match::kCreated;
  // EEXIST here means the name appeared after the first read found nothing.
  if (!IsExist(created.error())) return Fail(created.error());
  // Another writer linked its file in between the look and ours.
  ZUL_ASSIGN_OR_RETURN(const std::string appeared, ReadPrefix(name, enough));
  // kAppeared, unlike kDifferent, marks that the differing file was created by someone else during
  // this call.
  return appeared == bytes ? Match::kSame : Match::kAppeared;
}

// Unlinks name (flags 0 or AT_REMOVEDIR) and flushes its directory; a name
// already gone is done.
Status Directory::unlink(const std::string& name, int flags) const {
  // A missing parent or a missing leaf counts as success. The directory is still flushed when
  // unlinkat reports ENOENT.
  const std::string shown = Show(name);
  auto parent = parentOf(name);
  if (!parent) {
    if (IsNotExist(parent.error())) return {};
    return Fail(parent.error());
  }
  ZUL_FS_INJECT("remove", shown);
  if (::unlinkat(parent->first.get(), parent->second.c_str(), flags) != 0 && errno != ENOENT) {
    return Fail(PathFailure("remove", shown, errno));
  }
  return syncDirFd(parent->first.get(), dirPart(shown));
}

Status Directory::Remove(const std::string& name) const { return unlink(name, 0); }

Status Directory::RemoveEmptyDirectory(const std::string& name) const { return unlink(name, AT_REMOVEDIR); }

// Both parents are opened beneath this directory, so from and to may lie in different
// subdirectories; only the destination's directory is flushed.
Status Directory::Rename(const std::string& from, const std::string& to) const {
  const std::string shown = Show(from) + " " + Show(to);
  ZUL_ASSIGN_OR_RETURN(auto src, parentOf(from));
  ZUL_ASSIGN_OR_RETURN(auto dst, parentOf(to));
  ZUL_FS_INJECT("rename", shown);
  if (::renameat(src.first.get(), src.second.c_str(), dst.first.get(), dst.second.c_str()) != 0) {
    return Fail(PathFailure("rename", shown, errno));
  }
  return syncDirFd(dst.first.get(), dirPart(Show(to)));
}

Result<std::vector<DirEntry>> Directory::List(const std::string& name) const {
  const std::string shown = Show(name);
  ZUL_FS_INJECT("open", shown);
  // An empty name lists this directory itself through a duplicate descriptor; namesIn reopens ".",
  // so the shared offset is not disturbed.
  Fd dir(name.empty() ? ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0)
                      : openBeneath(fd_.get(), name, O_RDONLY | O_DIRECTORY, 0));
  if (!dir.valid()) return Fail(PathFailure("open", shown, errno));
  ZUL_ASSIGN_OR_RETURN(std::vector<std::string> names, namesIn(dir.get(), shown));
  std::vector<DirEntry> entries;
  for (std::string& entry : names) {
    DirEntry de;
    if (::fstatat(dir.get(), entry.c_str(), &de.st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed between the read of names and its lstat is left out rather than treated
      // as an error.
      if (errno == ENOENT) continue;  // removed meanwhile
      return Fail(PathFailure("lstat", shown + "/" + entry, errno));
    }
    de.name = std::move(entry);
    entries.push_back(std::move(de));
  }
  // Sorts by plain byte comparison of names, so the order does not depend on the order readdir
  // returned.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<Fd> Directory::OpenForLock(const std::string& name) const {
  const std::string shown = Show(name);
  ZUL_FS_INJECT("open", shown);
  // Creates exclusively first to learn whether this call made the file; on EEXIST the existing
  // file is opened without O_CREAT.
  int raw = openBeneath(fd_.get(), name, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, 0600);
  const bool created = raw >= 0;
  if (raw < 0) {
    if (errno != EEXIST) return Fail(PathFailure("open", shown, errno));
    raw = openBeneath(fd_.get(), name, O_RDWR | O_NONBLOCK, 0);
    if (raw < 0) return Fail(PathFailure("open", shown, errno));
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(raw, &st) != 0) return Fail(PathFailure("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return Fail(errors::Make<NotRegularError>(shown));
  // Only a newly created file gets its mode forced to 0600 past the umask; an existing file keeps
  // its own mode.
  if (created && ::fchmod(raw, 0600) != 0) return Fail(PathFailure("chmod", shown, errno));
  return fd;
}

}  // namespace zul::platform
