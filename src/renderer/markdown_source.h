// Internal: the source text of Markdown inline nodes. The parser keeps
// processed literals (escapes and character references decoded), while the
// page shows text exactly as typed, so text is cut from the source by the
// node's position. The parser's columns are off in two places, corrected
// here: continuation lines of a paragraph (it assumes their content starts
// at the paragraph's first column, though indentation and quote markers were
// stripped) and table cells after an escaped pipe (it counts columns in the
// cell text with "\|" already turned into "|").
#ifndef ZUL_RENDERER_MARKDOWN_SOURCE_H_
#define ZUL_RENDERER_MARKDOWN_SOURCE_H_

#include <cmark-gfm.h>

#include <string_view>
#include <vector>

namespace zul::renderer {

class markdownSource {
 public:
  explicit markdownSource(std::string_view source);

  size_t size() const { return source_.size(); }

  // Line n (1-based) without its line ending; empty when out of range.
  std::string_view line(int n) const;

  // The source text of a text node inside leaf (the paragraph, heading or
  // table cell holding it); the literal when the position cannot be trusted.
  std::string_view textOf(cmark_node* text, cmark_node* leaf) const;

  // The source byte at the start of an inline node of leaf, or 0.
  char firstByte(cmark_node* node, cmark_node* leaf) const;

 private:
  // The 0-based byte range [begin, end) in line of the inline columns
  // start..end (1-based, inclusive), corrected; false when out of range.
  bool span(cmark_node* node, cmark_node* leaf, int* line, size_t* begin, size_t* end) const;

  std::string_view source_;
  std::vector<size_t> lineStarts_;
};

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_MARKDOWN_SOURCE_H_
