// Internal: the per-render state shared by the Markdown and static HTML
// renderers, with the budgets, links, images and style sheets of one page.
#ifndef ZUL_RENDERER_ENGINE_H_
#define ZUL_RENDERER_ENGINE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "renderer/render.h"

namespace zul::renderer {

// Budgets of one render.
inline constexpr size_t kMaxSource = 262144;
inline constexpr int kMaxNodes = 4096;
inline constexpr int kMaxDepth = 32;
inline constexpr size_t kMaxLinks = 128;
inline constexpr int kMaxImages = 32;
inline constexpr uint32_t kMaxImageSide = 2048;
inline constexpr uint64_t kMaxDecodedPixels = 16777216;
inline constexpr size_t kMaxStyleSheet = 262144;
// The images' data addresses written into one page, repeats counted each
// time. The rest of a page is bounded by its source (at most 256 KiB, which
// escapes to under 1.3 MiB) and the node budget, so with 4 MiB of images a
// page stays under about 6 MiB: a browser lays it out in a blink, the
// server keeps several of the largest, and a small cartridge cannot grow
// into tens of MiB. 4 MiB still shows a dozen full-size photographs
// (transcoded JPEG) or any image a page of text needs.
inline constexpr size_t kMaxImageBytes = 4u << 20;
// Linked style sheets read into one page. Each link reads and sanitizes its
// sheet again, so without a total a page of 4,000 links to one sheet of
// 256 KiB would take minutes and write a GiB; 1 MiB is four sheets of the
// largest size. Style elements are bounded by the page's source.
inline constexpr size_t kMaxLinkedStyles = 1u << 20;

inline constexpr std::string_view kImageBudgetWarning = "Image budget exceeded";
inline constexpr std::string_view kImageWarning = "An image was not loaded or could not be decoded safely";
inline constexpr std::string_view kStyleSheetWarning = "A stylesheet reference was not loaded";

// A budget failure: "RENDER_LIMIT_EXCEEDED: " + detail.
Error budgetError(std::string_view detail);

class engine {
 public:
  engine(const evaluation::Cartridge& cartridge, std::string file) : cartridge_(cartridge), file_(std::move(file)) {}

  // Around every visited node: counts it and its depth against the budgets.
  Status enter();
  void leave() { depth_--; }

  // Fails with the link budget error once more than 128 links are recorded.
  Status checkLinks() const;

  // Records a link classified against the current file.
  const Link& addLink(std::string label, std::string_view reference);

  // Writes an inert image or the placeholder to out.
  void renderImage(std::string* out, std::string_view source, std::string_view alt, std::string_view id,
                   std::string_view cls);

  // The "data:" address of the re-encoded image, or nothing when it cannot
  // be used or no longer fits in the page's image bytes. Each file is
  // decoded and encoded once per page, however often it is shown; the view
  // lives as long as the engine.
  std::optional<std::string_view> inertImage(std::string_view source);

  // The text of a root-level ".css" resource named exactly by reference,
  // while the page's linked sheets stay within their total.
  std::optional<std::string_view> internalCSS(std::string_view reference);

  // The id when it is well formed and not used before in this document
  // (it is then marked used), else empty.
  std::string_view safeID(std::string_view id);

  void warning(std::string_view text) { document_.warnings.emplace_back(text); }
  void addStyle(std::string_view css) { authorCSS_ += css; }

  const evaluation::Cartridge& cartridge() const { return cartridge_; }
  const std::string& file() const { return file_; }
  Document& document() { return document_; }
  const std::string& authorCSS() const { return authorCSS_; }

 private:
  const evaluation::Resource* resource(std::string_view name) const;
  // The address of file re-encoded, or null when it cannot be used.
  std::shared_ptr<const std::string> encodeImage(const std::string& file);

  const evaluation::Cartridge& cartridge_;
  std::string file_;
  Document document_;
  int nodes_ = 0;
  int depth_ = 0;
  int images_ = 0;
  uint64_t decodedPixels_ = 0;
  size_t imageBytes_ = 0;
  size_t linkedStyles_ = 0;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> encoded_;
  std::string authorCSS_;
  std::set<std::string, std::less<>> usedIDs_;
};

// The page renderers: the body HTML of a page, or a budget or parser error.
Result<std::string> renderMarkdown(engine& e, std::string_view source);
Result<std::string> renderHTML(engine& e, std::string_view source);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_ENGINE_H_
