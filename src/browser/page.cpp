// Rendered pages of stored objects, rendered once per object file and file.
#include <optional>

#include "browser/service.h"
#include "renderer/render.h"

namespace zul::browser {

const Error& Unrenderable() {
  static const Error e = errors::New("content cannot be rendered");
  return e;
}

// An object is an immutable file named by its hash and rendering depends
// on nothing but its bytes and the file, so a kept page is what a fresh
// render would give while the file is the very one it was read from. A
// removal deletes the file before the catalogue record and nothing else
// drops a record while keeping its file, so a file that is still there is
// still catalogued. Requests for a page being rendered wait for that render.
Result<std::shared_ptr<const std::string>> Service::Page(const std::string& hash, const std::string& file) {
  if (preview_) return preview_->Page(hash, file);
  // Looked at before the object is read: a file changed after this point
  // does not match what is kept.
  ZUL_ASSIGN_OR_RETURN(struct stat st, library_->ObjectFile(hash));
  const FileIdentity identity = FileIdentity::Of(st);
  // What stopped the render, returned as it would be without the cache.
  std::optional<Error> failure;
  auto render = [&]() -> std::shared_ptr<const std::string> {
    auto stored = library_->Get(hash);
    if (!stored) {
      failure = stored.error();
      return nullptr;
    }
    auto document = renderer::Render(stored->first, file);
    if (!document) {
      failure = errors::Wrap(Unrenderable(), "", ": " + document.error().message());
      return nullptr;
    }
    return std::make_shared<const std::string>(std::move(document->html));
  };
  auto page = pages_.FindOrRender(hash, file, identity, render);
  if (page) return page;
  // A render shared with another request failed there: this request renders
  // for itself, so failure is set.
  return Fail(failure ? *failure : Unrenderable());
}

}  // namespace zul::browser
