/*
 * Compares the index already in an output directory with the one about to be published, giving one
 * warning line for each publication dropped, lowered in version or given other content under the
 * same version.
 */
#include "cli/publish_changes.h"

#include <fmt/format.h>

#include "platform/fs.h"
#include "publishing/publish.h"

namespace zul::cli {

std::optional<publishing::Payload> previousPayload(const std::string& out_dir, const std::string& domain) {
  const std::string path = out_dir + "/" + std::string(publishing::kIndexPath);
  auto bytes = platform::ReadBoundedFile(path, publishing::kIndexMaxBytes, {.follow_links = false});
  // An index that is missing, cannot be read within the size bound, or does not parse for domain
  // yields nullopt, so no comparison is made.
  if (!bytes) return std::nullopt;
  auto index = publishing::ParseIndex(*bytes, domain);
  if (!index) return std::nullopt;
  return index->payload;
}

std::vector<std::string> withdrawnPublications(const publishing::Payload& previous,
                                               const publishing::Payload& next) {
  std::vector<std::string> out;
  for (const publishing::Entry& was : previous.cartridges) {
    const publishing::Entry* now = nullptr;
    for (const publishing::Entry& e : next.cartridges) {
      // There is no break, so when next lists a name twice, the last entry with that name is the
      // one compared.
      if (e.name == was.name) now = &e;
    }
    if (!now) {
      out.push_back(fmt::format(
          "the new index no longer lists \"{}\" (version {} in the previous index): publish lists exactly "
          "the cartridges given, so give its cartridge again to keep it",
          was.name, was.version));
    } else if (now->version < was.version) {
      out.push_back(
          fmt::format("the new index lists \"{}\" at version {}, below version {} in the previous index",
                      was.name, now->version, was.version));
    } else if (now->version == was.version && now->sha256 != was.sha256) {
      out.push_back(fmt::format(
          "the new index lists \"{}\" version {} as another cartridge than the previous index did; readers "
          "that hold the earlier one keep it (changed content needs a higher version)",
          was.name, was.version));
    }
  }
  return out;
}

}  // namespace zul::cli
