// Internal: the source text of Markdown inline nodes. The parser keeps
// processed literals (escapes and character references decoded), while the
// page shows text exactly as typed, so text is cut from the source by the
// node's position. The parser counts columns in its own view of a line:
// every NUL byte is already U+FFFD (three bytes), continuation lines of a
// paragraph have lost their indentation and quote markers, and a table cell
// has every "\|" turned into "|". Its positions are also off for some
// nodes (the delimiters left over from emphasis, a lone backtick string).
// So a cut is taken from that same view and accepted only when it decodes,
// as the parser decodes text, to the node's literal in full; where the
// reported start does not give one, the cut that ends at the reported end
// is looked for nearby.
#ifndef ZUL_RENDERER_MARKDOWN_SOURCE_H_
#define ZUL_RENDERER_MARKDOWN_SOURCE_H_

#include <cmark-gfm.h>

#include <string>
#include <string_view>
#include <vector>

namespace zul::renderer {

class markdownSource {
 public:
  explicit markdownSource(std::string_view source);
  markdownSource(const markdownSource&) = delete;
  markdownSource& operator=(const markdownSource&) = delete;

  size_t size() const { return source_.size(); }

  // Line n (1-based) of the parser's view without its line ending; empty
  // when out of range.
  std::string_view line(int n) const;

  // The source text of a text node inside leaf (the paragraph, heading or
  // table cell holding it). Where no cut decodes to the literal (the
  // parser gives no position for text before a table in the same
  // paragraph), the literal with backslashes added where it would
  // otherwise decode to something else: a source that gives that text. The
  // view lasts until the next call.
  std::string_view textOf(cmark_node* text, cmark_node* leaf) const;

  // The source byte at the start of an inline node of leaf, or 0.
  char firstByte(cmark_node* node, cmark_node* leaf) const;

  // A table cell as the parser reads it (every "\|" one "|"), with the
  // raw index in cell of each of its bytes and, last, the raw size.
  struct cellText {
    cmark_node* leaf = nullptr;
    std::string_view cell;
    std::string text;
    std::vector<size_t> raw;
  };

 private:
  // The cell text of a table cell leaf, kept for the leaf being walked so
  // that a cell of many nodes is unescaped once; null when the parser's
  // columns do not fit the line.
  const cellText* cellFor(cmark_node* leaf) const;
  std::string_view fallback(std::string_view literal, bool cell) const;

  // The 0-based byte range [begin, end) in line of the inline columns
  // start..end (1-based, inclusive), corrected; false when out of range.
  bool span(cmark_node* node, cmark_node* leaf, int* line, size_t* begin, size_t* end) const;

  std::string replaced_;     // the source with NUL replaced, when it holds one
  std::string_view source_;  // the parser's view: the source or replaced_
  std::vector<size_t> lineStarts_;
  mutable cellText cell_;
  mutable std::string fallback_;
};

// Where decoding text from begin, as the parser decodes the text of an
// inline node (backslash escapes of ASCII punctuation, character
// references), gives exactly literal: the end of that source, or npos.
size_t decodedEnd(std::string_view text, size_t begin, std::string_view literal);

}  // namespace zul::renderer

#endif  // ZUL_RENDERER_MARKDOWN_SOURCE_H_
