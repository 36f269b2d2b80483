// The manifest rules' case tables: a base manifest, the edits that break
// each rule in order, and the manifests that must be accepted.
#ifndef ZUL_TESTS_MANIFEST_MANIFEST_CASES_H_
#define ZUL_TESTS_MANIFEST_MANIFEST_CASES_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manifest/manifest.h"
#include "platform/digest.h"

namespace zul::manifest::cases {

using Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

inline const std::string kCover = platform::Sha256Hex("cover");

// index.md and img/a.png, the files the base manifest lists.
const Files& defaultFiles();
// The files as the rules see them.
std::vector<FileView> views(const Files& files);
// The base manifest with members removed, then members of patch set.
std::string edited(const std::string& patch, const std::vector<std::string>& remove);

struct Case {
  Case(std::string label, std::string patch, std::vector<std::string> remove, std::string code = "",
       std::string message = "", bool hasSignature = false, std::optional<Files> resources = std::nullopt,
       std::string raw = "")
      : label(std::move(label)),
        patch(std::move(patch)),
        remove(std::move(remove)),
        code(std::move(code)),
        message(std::move(message)),
        hasSignature(hasSignature),
        resources(std::move(resources)),
        raw(std::move(raw)) {}

  std::string label;
  std::string patch;                // members set over the base manifest
  std::vector<std::string> remove;  // members removed from the base manifest
  std::string code;                 // empty: accepted
  std::string message;
  bool hasSignature = false;
  std::optional<Files> resources;  // default: index.md and img/a.png
  std::string raw;                 // when set, used instead of the edited base
};

// One case per rule, in the order the rules are checked.
std::vector<Case> ruleCases();
// Manifests every rule accepts.
std::vector<Case> acceptedCases();

}  // namespace zul::manifest::cases

#endif  // ZUL_TESTS_MANIFEST_MANIFEST_CASES_H_
