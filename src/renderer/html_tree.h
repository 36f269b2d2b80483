// Internal: the HTML5 parse of a static page. The parser's work grows with
// the square of the nesting depth (every start tag scans the open elements)
// and of the attributes of one tag (every attribute is compared with the
// earlier ones), so the page is measured first and refused when it holds
// more start tags or attributes than a page within the budgets can use.
// The tree lives in an arena freed at once, so releasing it does not recurse
// through the nesting either.
#ifndef ZUL_RENDERER_HTML_TREE_H_
#define ZUL_RENDERER_HTML_TREE_H_

#include <gumbo.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zul::renderer {

// More start tags than this (counted as "<" before a letter, wherever it
// appears) refuse the page; the node budget is 4,096.
inline constexpr size_t kMaxStartTags = 8192;
// More attributes in one tag, or in the whole page, than these refuse the
// page (the attributes of repeated html and body tags are merged, again
// comparing each with the ones before).
inline constexpr size_t kMaxTagAttributes = 512;
inline constexpr size_t kMaxAttributes = 16384;

class htmlTree {
 public:
  // The parsed page, or the node budget error for a page beyond the bounds
  // above, or "invalid static HTML: ..." when the parser fails.
  static Result<std::unique_ptr<htmlTree>> Parse(std::string_view source);

  const GumboNode* document() const { return output_->document; }

  htmlTree() = default;
  htmlTree(const htmlTree&) = delete;
  htmlTree& operator=(const htmlTree&) = delete;

 private:
  static void* allocate(void* self, size_t size);
  static void release(void*, void*) {}

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  GumboOutput* output_ = nullptr;
};

// True when source stays within kMaxStartTags and kMaxTagAttributes.
bool withinTagBounds(std::string_view source);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_HTML_TREE_H_
