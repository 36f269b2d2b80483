/*
 * Creates and vets the data directory, and keeps it tidy. openDataDirectory makes the root, opens
 * it as a handle and checks the root with checkDirectory against the effective uid. It then
 * creates each layout directory through makeDataDirs, which applies the same rule with is_root
 * false. Two further helpers on that handle remove leftover temporary files from one directory and
 * rename a damaged file aside with a time stamp.
 */
#include "storage/data_directory.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>

#include "platform/time.h"
#include "storage/state_files.h"

namespace zul::storage {
namespace {

// "20261213T002605.040000000Z": the stamp of a time in a set-aside name.
std::string asideStamp(platform::Time t) {
  // The time is split into three parts: its day, floored so the calendar date is whole; the whole
  // seconds within that day; and the leftover tick count, which is zero-padded to nine digits.
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const auto secs = std::chrono::floor<std::chrono::seconds>(t - day);
  const std::chrono::hh_mm_ss hms{secs};
  const auto nanos = (t - day - secs).count();
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}.{:09d}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count(), nanos);
}

// The effective uid is captured once, so every directory checked through the returned callback is
// compared with the same owner.
platform::Directory::DirCheck userCheck() {
  const uid_t uid = ::geteuid();
  return [uid](const struct stat& st, const std::string& shown) {
    return checkDirectory(st, uid, shown, false);
  };
}

}  // namespace

Status checkDirectory(const struct stat& st, uid_t uid, const std::string& shown, bool is_root) {
  const std::string what =
      is_root ? "data directory " + shown : "directory " + shown + " in the data directory";
  if (!S_ISDIR(st.st_mode)) return Fail(fmt::format("{} is not a directory", what));
  // Ownership by uid 0 is accepted as well as by the caller. For example, uid 1000 passes for a
  // directory owned by 1000 or by 0, but fails for one owned by 1001.
  if (st.st_uid != uid && st.st_uid != 0) {
    return Fail(
        fmt::format("bad ownership of {}: owned by uid {}, not by you (uid {}); use a directory you own "
                    "(or chown it to yourself)",
                    what, st.st_uid, uid));
  }
  // Only the group and other write bits matter: a mode of 0755 passes, while 0775 or 0757 fails.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(
        fmt::format("bad permissions of {}: writable by group or others; run chmod go-w {}", what, shown));
  }
  return {};
}

Result<platform::Directory> openDataDirectory(const std::string& root) {
  // The root and its parents are created before the open, and the root's own check then uses the
  // stat of the opened handle rather than a fresh lookup of the path.
  ZUL_RETURN_IF_ERROR(makeDirs(root));
  ZUL_ASSIGN_OR_RETURN(platform::Directory dir, platform::Directory::Open(root));
  ZUL_ASSIGN_OR_RETURN(struct stat st, dir.Stat());
  ZUL_RETURN_IF_ERROR(checkDirectory(st, ::geteuid(), root, true));
  // A layout entry may be nested (objects/sha256), and makeDataDirs checks every directory along
  // it; the first failure aborts the open.
  for (std::string_view sub : kLayoutDirs) ZUL_RETURN_IF_ERROR(makeDataDirs(dir, std::string(sub)));
  return dir;
}

Status makeDataDirs(const platform::Directory& root, const std::string& name) {
  ZUL_RETURN_IF_ERROR(root.MakeDirs(name, userCheck()));
  return {};
}

bool isTemporaryName(std::string_view name) {
  return name.starts_with(".zul-write-") || name.starts_with(".zul-object-");
}

Status removeStaleTemporaries(const platform::Directory& root, const std::string& dir,
                              std::vector<std::string>* removed) {
  ZUL_ASSIGN_OR_RETURN(std::vector<platform::DirEntry> entries, root.List(dir));
  for (const platform::DirEntry& e : entries) {
    // Only regular files are removed, so a directory or other non-regular entry with a temporary
    // name is left in place.
    if (!isTemporaryName(e.name) || !S_ISREG(e.st.st_mode)) continue;
    // An empty dir means root itself, so no leading slash is added.
    const std::string name = dir.empty() ? e.name : dir + "/" + e.name;
    ZUL_RETURN_IF_ERROR(root.Remove(name));
    removed->push_back(root.Show(name));
  }
  return {};
}

Status setAside(const platform::Directory& root, const std::string& name) {
  auto st = root.Rename(name, name + ".corrupt-" + asideStamp(platform::Now()));
  // A missing name counts as success; any other rename failure is returned to the caller.
  if (!st && platform::IsNotExist(st.error())) return {};
  return st;
}

}  // namespace zul::storage
