// Rendered pages of stored objects, rendered once per object file and file.
#include <optional>

#include "browser/service.h"
#include "cartridge/png.h"
#include "cartridge/zip.h"
#include "renderer/render.h"

namespace zul::browser {
namespace {

// The sum of the uncompressed sizes of every payload entry of the stored
// cartridge bytes.
Result<int64_t> expandedSize(std::string_view stored) {
  ZUL_ASSIGN_OR_RETURN(cartridge::PNG png, cartridge::ParsePNG(stored));
  ZUL_ASSIGN_OR_RETURN(std::vector<cartridge::File> files, cartridge::ParseZIP(png.zip));
  int64_t total = 0;
  for (const cartridge::File& f : files) total += static_cast<int64_t>(f.data.size());
  return total;
}

}  // namespace

const Error& Unrenderable() {
  static const Error e = errors::New("content cannot be rendered");
  return e;
}

Result<std::shared_ptr<const RenderedPage>> RenderPage(const evaluation::Cartridge& cartridge, const std::string& file) {
  auto page = std::make_shared<RenderedPage>();
  ZUL_ASSIGN_OR_RETURN(page->document, renderer::Render(cartridge, file));
  page->manifest = cartridge.manifest.value;
  page->raw_manifest = cartridge.manifest.raw;
  page->zip_size = static_cast<int64_t>(cartridge.zip.size());
  ZUL_ASSIGN_OR_RETURN(page->expanded_size, expandedSize(cartridge.original));
  page->file_count = static_cast<int64_t>(cartridge.files.size());
  return std::shared_ptr<const RenderedPage>(std::move(page));
}

// An object is an immutable file named by its hash and rendering depends
// on nothing but its bytes and the file, so a kept page is what a fresh
// render would give while the file is the very one it was read from. A
// removal deletes the file before the catalogue record and nothing else
// drops a record while keeping its file, so a file that is still there is
// still catalogued. Requests for a page being rendered wait for that render.
Result<std::shared_ptr<const RenderedPage>> Service::keptPage(const std::string& hash, const std::string& file,
                                                              bool* unrenderable, const resolver::Result* read) {
  *unrenderable = false;
  // A cartridge the resolution has just read comes with its file as it was
  // before that read; otherwise the file is looked at before the object is
  // read. Either way a file changed after that point does not match what
  // is kept.
  const bool was_read = read != nullptr && read->cartridge && read->object_file;
  auto object_file = was_read ? Result<struct stat>(*read->object_file) : library_->ObjectFile(hash);
  // What stopped the render, returned as it would be without the cache.
  std::optional<Error> failure;
  auto render = [&]() -> std::shared_ptr<const RenderedPage> {
    std::optional<std::pair<evaluation::Cartridge, storage::Object>> stored;
    if (!was_read) {
      auto got = library_->Get(hash);
      if (!got) {
        failure = got.error();
        return nullptr;
      }
      stored = std::move(*got);
    }
    auto page = RenderPage(was_read ? *read->cartridge : stored->first, file);
    if (!page) {
      failure = page.error();
      *unrenderable = true;
      return nullptr;
    }
    return *page;
  };
  // Without a file to tell versions apart nothing is kept; the read fails
  // as it would without the cache.
  auto page = object_file ? pages_.FindOrRender(hash, file, FileIdentity::Of(*object_file), render) : render();
  if (page) return page;
  // A render shared with another request failed there: this request renders
  // for itself, so failure is set.
  return Fail(failure ? *failure : Unrenderable());
}

Result<std::shared_ptr<const std::string>> Service::Page(const std::string& hash, const std::string& file) {
  if (preview_) return preview_->Page(hash, file);
  bool unrenderable = false;
  auto page = keptPage(hash, file, &unrenderable);
  if (!page) {
    if (unrenderable) return Fail(errors::Wrap(Unrenderable(), "", ": " + page.error().message()));
    return Fail(page.error());
  }
  // The text shares the ownership of the whole page.
  const std::shared_ptr<const RenderedPage>& kept = *page;
  return std::shared_ptr<const std::string>(kept, &kept->document.html);
}

}  // namespace zul::browser
