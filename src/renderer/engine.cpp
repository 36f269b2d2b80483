/*
 * Keeps the running budgets of one page. Every node counts toward the node and depth limits, and
 * links are counted, with overruns becoming RENDER_LIMIT_EXCEEDED errors. Each image is resolved,
 * decoded and re-encoded into a data address once per file name, and each use is charged against
 * the page's image bytes. A refused image writes a warning and a placeholder, while style sheets
 * are read from the cartridge's resources under a running total.
 */
#include "renderer/engine.h"

#include <re2/re2.h>

#include "renderer/image.h"
#include "renderer/image_encode.h"
#include "renderer/reference.h"
#include "renderer/writers.h"

namespace zul::renderer {
namespace {

constexpr std::string_view kPlaceholder = "<span class=\"image-placeholder\">Unsupported image</span>";

bool hasImageExtension(std::string_view file) {
  // Case-sensitive and tested on the resolved internal name, so ".PNG" is refused.
  return file.ends_with(".png") || file.ends_with(".jpg") || file.ends_with(".jpeg");
}

}  // namespace

const Error& RenderLimitExceeded() {
  static const Error err = errors::New("RENDER_LIMIT_EXCEEDED");
  return err;
}

Error budgetError(std::string_view detail) {
  return errors::Wrap(RenderLimitExceeded(), "", ": " + std::string(detail));
}

Status engine::enter() {
  // nodes_ only grows and counts every visited node; depth_ is undone by leave.
  nodes_++;
  depth_++;
  if (nodes_ > kMaxNodes || depth_ > kMaxDepth) return Fail(budgetError("rendered node or depth budget exceeded"));
  return {};
}

Status engine::checkLinks() const {
  if (document_.links.size() > kMaxLinks) return Fail(budgetError("link budget exceeded"));
  return {};
}

const Link& engine::addLink(std::string label, std::string_view reference) {
  linkTarget target = classifyLink(file_, reference);
  Link& link = document_.links.emplace_back();
  // Numbers start at 1, taken from the list size after insertion. The returned reference points
  // into the vector, so a later addLink may move it.
  link.number = static_cast<int64_t>(document_.links.size());
  link.label = std::move(label);
  link.destination = std::move(target.destination);
  link.kind = target.kind;
  return link;
}

void engine::renderImage(std::string* out, std::string_view source, std::string_view alt, std::string_view id,
                         std::string_view cls) {
  // Counted before any check, so every use from the 33rd on gets the placeholder, including
  // repeats of an already-encoded file.
  if (++images_ > kMaxImages) {
    warning(kImageBudgetWarning);
    out->append(kPlaceholder);
    return;
  }
  std::optional<std::string_view> address = inertImage(source);
  if (!address) {
    warning(kImageWarning);
    out->append(kPlaceholder);
    return;
  }
  out->append("<img");
  if (!id.empty()) out->append(" id=\"").append(id).append("\"");
  if (!cls.empty()) {
    out->append(" class=\"");
    writeEscaped(out, cls);
    out->append("\"");
  }
  out->append(" src=\"").append(*address).append("\" alt=\"");
  writeEscaped(out, alt);
  out->append("\">");
}

std::optional<std::string_view> engine::inertImage(std::string_view source) {
  std::optional<std::string> file = internalFile(file_, source);
  if (!file || !hasImageExtension(*file)) return std::nullopt;
  auto it = encoded_.find(*file);
  // Null results are cached too, so a file that failed is never decoded again.
  if (it == encoded_.end()) it = encoded_.emplace(*file, encodeImage(*file)).first;
  const std::shared_ptr<const std::string>& address = it->second;
  // Written as a subtraction from the limit so the sum cannot overflow. The check runs on every
  // use, cached or not: with 3.9 MiB used, a 200 KiB address is refused.
  if (!address || address->size() > kMaxImageBytes - imageBytes_) return std::nullopt;
  imageBytes_ += address->size();
  return *address;
}

std::shared_ptr<const std::string> engine::encodeImage(const std::string& file) {
  const evaluation::Resource* r = resource(file);
  if (r == nullptr) return nullptr;
  // Only the pixels still unspent are offered to the decoder; the product is widened to 64 bits
  // before it is added.
  auto image = decodeImage(r->data, kMaxImageSide, kMaxDecodedPixels - decodedPixels_);
  if (!image) return nullptr;
  decodedPixels_ += uint64_t{image->width} * image->height;
  // What no longer fits now never will: the remaining bytes only shrink.
  auto address = imageAddress(r->data, *image, kMaxImageBytes - imageBytes_);
  if (!address) return nullptr;
  return std::make_shared<const std::string>(std::move(*address));
}

std::optional<std::string_view> engine::internalCSS(std::string_view reference) {
  if (!reference.ends_with(".css")) return std::nullopt;
  const evaluation::Resource* r = resource(reference);
  // The single-sheet limit is checked first, then the page total; each call charges the sheet
  // again, even for the same file.
  if (r == nullptr || r->data.size() > kMaxStyleSheet) return std::nullopt;
  if (r->data.size() > kMaxLinkedStyles - linkedStyles_) return std::nullopt;
  linkedStyles_ += r->data.size();
  return r->data;
}

std::string_view engine::safeID(std::string_view id) {
  static const RE2 pattern("^[a-z0-9][a-z0-9_-]{0,63}$");
  if (!RE2::FullMatch(re2::StringPiece(id.data(), id.size()), pattern)) return {};
  // The first use claims the id, and a later duplicate gets empty; refused ids are not recorded.
  if (!usedIDs_.emplace(id).second) return {};
  return id;
}

const evaluation::Resource* engine::resource(std::string_view name) const {
  // The first resource whose name matches exactly is returned.
  for (const evaluation::Resource& r : cartridge_.files) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace zul::renderer
