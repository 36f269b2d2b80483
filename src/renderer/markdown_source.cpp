#include "renderer/markdown_source.h"

#include <cstring>

namespace zul::renderer {
namespace {

bool isTableCell(cmark_node* node) { return std::strcmp(cmark_node_get_type_string(node), "table_cell") == 0; }

bool isASCIIPunctuation(char c) { return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e); }

// The first byte of a continuation line's content: after indentation and
// block quote markers (such a line never starts with ">" of its own, which
// would open a block quote).
size_t contentStart(std::string_view line) {
  size_t i = line.find_first_not_of(" \t>");
  return i == std::string_view::npos ? line.size() : i;
}

// The raw index in cell of the k-th character of the cell text in which
// every "\|" is one "|"; last selects the character's last raw byte instead
// of its first. npos when the cell is shorter.
size_t cellIndex(std::string_view cell, size_t k, bool last) {
  size_t i = 0;
  for (size_t n = 0; i < cell.size(); n++) {
    size_t width = cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|' ? 2 : 1;
    if (n == k) return last ? i + width - 1 : i;
    i += width;
  }
  return std::string_view::npos;
}

// True when slice can be the source of literal: equal byte for byte, where a
// backslash escape stands for its character; a character reference (which
// would need decoding) makes the rest acceptable.
bool plausible(std::string_view slice, std::string_view literal) {
  size_t i = 0, j = 0;
  while (i < slice.size()) {
    if (slice[i] == '&') return true;
    if (slice[i] == '\\' && i + 1 < slice.size() && isASCIIPunctuation(slice[i + 1])) i++;
    if (j >= literal.size() || slice[i] != literal[j]) return false;
    i++;
    j++;
  }
  return j == literal.size();
}

}  // namespace

markdownSource::markdownSource(std::string_view source) : source_(source) {
  lineStarts_.push_back(0);
  for (size_t i = 0; i < source.size(); i++) {
    if (source[i] == '\n' || (source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n'))) {
      lineStarts_.push_back(i + 1);
    }
  }
}

std::string_view markdownSource::line(int n) const {
  if (n < 1 || static_cast<size_t>(n) > lineStarts_.size()) return {};
  size_t begin = lineStarts_[n - 1];
  size_t end = static_cast<size_t>(n) < lineStarts_.size() ? lineStarts_[n] : source_.size();
  std::string_view text = source_.substr(begin, end - begin);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool markdownSource::span(cmark_node* node, cmark_node* leaf, int* lineNumber, size_t* begin, size_t* end) const {
  int n = cmark_node_get_start_line(node);
  int start = cmark_node_get_start_column(node);
  int last = cmark_node_get_end_column(node);
  if (n < 1 || cmark_node_get_end_line(node) != n || start < 1 || last < start - 1) return false;
  std::string_view text = line(n);
  if (isTableCell(leaf)) {
    int cellStart = cmark_node_get_start_column(leaf);
    int cellEnd = cmark_node_get_end_column(leaf);
    if (cellStart < 1 || cellEnd < cellStart || static_cast<size_t>(cellEnd) > text.size() || start < cellStart) {
      return false;
    }
    std::string_view cell = text.substr(cellStart - 1, cellEnd - cellStart + 1);
    size_t first = cellIndex(cell, start - cellStart, false);
    if (first == std::string_view::npos) return false;
    size_t past = first;  // an empty node
    if (last >= start) {
      size_t lastRaw = cellIndex(cell, last - cellStart, true);
      if (lastRaw == std::string_view::npos) return false;
      past = lastRaw + 1;
    }
    *begin = cellStart - 1 + first;
    *end = cellStart - 1 + past;
  } else {
    long shift = 0;
    if (n > cmark_node_get_start_line(leaf)) {
      shift = static_cast<long>(contentStart(text)) + 1 - cmark_node_get_start_column(leaf);
    }
    long b = start - 1 + shift;
    long e = last + shift;
    if (b < 0 || e < b) return false;
    *begin = static_cast<size_t>(b);
    *end = static_cast<size_t>(e);
  }
  if (*end > text.size()) return false;
  *lineNumber = n;
  return true;
}

std::string_view markdownSource::textOf(cmark_node* text, cmark_node* leaf) const {
  const char* lit = cmark_node_get_literal(text);
  std::string_view literal = lit != nullptr ? lit : "";
  int n = 0;
  size_t begin = 0, end = 0;
  if (leaf == nullptr || !span(text, leaf, &n, &begin, &end)) return literal;
  std::string_view slice = line(n).substr(begin, end - begin);
  return plausible(slice, literal) ? slice : literal;
}

char markdownSource::firstByte(cmark_node* node, cmark_node* leaf) const {
  int n = 0;
  size_t begin = 0, end = 0;
  if (leaf == nullptr || !span(node, leaf, &n, &begin, &end) || begin >= line(n).size()) return 0;
  return line(n)[begin];
}

}  // namespace zul::renderer
