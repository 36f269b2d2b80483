// Reading a publication directory for init and pack.
#ifndef ZUL_CLI_PUBLICATION_H_
#define ZUL_CLI_PUBLICATION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "evaluation/cartridge.h"

namespace zul::cli {

// A publication name from a directory's last path element: lower case,
// a-z and 0-9 kept, every other run of characters one "-", no "-" at
// either end ("My Site!" gives "my-site").
std::string defaultName(const std::string& directory);

// The manifest a command invents when the publication has none; Prepare
// fills in the cover hash and the file inventory.
std::string manifestTemplate(const std::string& name, const std::string& title, const std::string& profile,
                             const std::string& type, int64_t version);

// The entry file of a profile: "index.html" for "static", else "index.md".
std::string entryFile(const std::string& profile);

struct ResourceFile {
  std::string name;  // relative to the publication directory, "/"-separated
  std::string data;
};

// Every regular file below directory in depth-first lexical order, named by
// its relative path with every backslash replaced by "/", except
// the top-level manifest.json and signature.sig and the cover file itself.
// Links and special files fail with "non-regular input <path>"; a file over
// 8 MiB fails with "resource exceeds 8 MiB: <name>". The walk stops as soon
// as the files read exceed the 32 MiB a payload may expand to, with the
// error packing them would give, so memory never grows past that.
Result<std::vector<ResourceFile>> readResources(const std::string& directory, const std::string& cover);

// The bytes of the directory's manifest.json (never through a link), or
// nullopt when it has none.
Result<std::optional<std::string>> readManifest(const std::string& directory);

// The resources of readResources as Pack takes them.
std::vector<evaluation::Resource> asResources(std::vector<ResourceFile> files);

}  // namespace zul::cli

#endif  // ZUL_CLI_PUBLICATION_H_
