/*
 * Path cleaning, joining and absolutizing, done purely on the text. JoinPath concatenates the
 * non-empty elements and hands the result to CleanPath. AbsPath puts the working directory in
 * front through JoinPath, so every non-empty result comes out of CleanPath's single pass over the
 * elements.
 */
#include "platform/filepath.h"

#include <cerrno>
#include <unistd.h>

#include <vector>

#include "platform/fs.h"

namespace zul::platform {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." with nothing before it survives in a relative path but is dropped under the root.
      // For example, "../a/.." cleans to ".." and "/../a" cleans to "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  // Input made only of separators and "." elements, such as "./.", leaves no parts and cleans to
  // ".".
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined.append(e);
  }
  return joined.empty() ? std::string() : CleanPath(joined);
}

bool IsAbsPath(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> AbsPath(std::string_view path) {
  if (IsAbsPath(path)) return CleanPath(path);
  std::vector<char> buf(4096);
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles (4096, 8192,
  // ...) until the directory fits; any other errno is reported at once.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Fail(PathFailure("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
  return JoinPath({std::string_view(buf.data()), path});
}

}  // namespace zul::platform
