/*
 * Packs a publication directory in memory for the live preview, reusing pack's manifest reading,
 * template defaults and resource walk, with an unsigned, stored result.
 */
#include "cli/preview_build.h"

#include <optional>
#include <vector>

#include "cli/cover.h"
#include "cli/publication.h"
#include "platform/fs.h"
#include "evaluation/cartridge.h"

namespace zul::cli {
namespace {

// The directory's cover.png read as pack reads --cover, else the default.
Result<std::string> previewCover(const std::string& cover_path) {
  auto cover = evaluation::ReadFile(cover_path);
  if (cover) return cover;
  // Only a missing cover falls back to the default; any other read error fails the build.
  if (!platform::IsNotExist(cover.error())) return Fail(cover.error());
  return makeCover();
}

}  // namespace

Result<evaluation::Cartridge> buildPreview(const std::string& directory) {
  const std::string cover_path = directory + "/" + kPreviewCover;
  ZUL_ASSIGN_OR_RETURN(std::string cover, previewCover(cover_path));
  ZUL_ASSIGN_OR_RETURN(std::optional<std::string> source, readManifest(directory));
  // The same values pack's flags default to: profile "text", type "page", version 1.
  if (!source) source = manifestTemplate(defaultName(directory), "Zulane publication", "text", "page", 1);
  ZUL_ASSIGN_OR_RETURN(std::vector<ResourceFile> files, readResources(directory, cover_path));
  return evaluation::PackParsed(cover, *source, asResources(std::move(files)), std::nullopt, evaluation::kStore);
}

}  // namespace zul::cli
