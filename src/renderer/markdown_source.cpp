#include "renderer/markdown_source.h"

#include <cstring>
#include <optional>
#include <utility>

// The parser's own decoder of character references, so that a cut is
// checked against exactly the references the parser knows.
#include <cmark-gfm/houdini.h>

namespace zul::renderer {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD, the parser's stand-in for NUL

// How far from the reported start a cut ending at the reported end is
// looked for: the parser's columns are off by the delimiters or backticks
// it consumed around the node.
constexpr long kSearchWindow = 64;

bool isTableCell(cmark_node* node) { return std::strcmp(cmark_node_get_type_string(node), "table_cell") == 0; }

bool isASCIIPunctuation(char c) { return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e); }

// The first byte of a continuation line's content: after indentation and
// block quote markers (such a line never starts with ">" of its own, which
// would open a block quote).
size_t contentStart(std::string_view line) {
  size_t i = line.find_first_not_of(" \t>");
  return i == std::string_view::npos ? line.size() : i;
}

void unescapePipes(std::string_view cell, markdownSource::cellText& c) {
  c.text.clear();
  c.raw.clear();
  for (size_t i = 0; i < cell.size(); i++) {
    c.raw.push_back(i);
    if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') i++;
    c.text += cell[i];
  }
  c.raw.push_back(cell.size());
}

// The cell of a table cell leaf in its line, or nothing when the parser's
// columns do not fit the line.
std::optional<std::string_view> cellOf(cmark_node* leaf, std::string_view text) {
  int cellStart = cmark_node_get_start_column(leaf);
  int cellEnd = cmark_node_get_end_column(leaf);
  if (cellStart < 1 || cellEnd < cellStart || static_cast<size_t>(cellEnd) > text.size()) return std::nullopt;
  return text.substr(cellStart - 1, cellEnd - cellStart + 1);
}

// The cut [begin, end) of text whose decoding is literal: the one starting
// at the reported begin, else the one nearest to it that ends at the
// reported end.
std::optional<std::pair<size_t, size_t>> locate(std::string_view text, long begin, long end,
                                                std::string_view literal) {
  if (begin >= 0 && static_cast<size_t>(begin) <= text.size()) {
    size_t past = decodedEnd(text, static_cast<size_t>(begin), literal);
    if (past != std::string_view::npos) return std::make_pair(static_cast<size_t>(begin), past);
  }
  if (end < 0 || static_cast<size_t>(end) > text.size()) return std::nullopt;
  for (long d = 1; d <= kSearchWindow; d++) {
    for (long at : {begin + d, begin - d}) {
      if (at < 0 || at > end) continue;
      if (decodedEnd(text, static_cast<size_t>(at), literal) == static_cast<size_t>(end)) {
        return std::make_pair(static_cast<size_t>(at), static_cast<size_t>(end));
      }
    }
  }
  return std::nullopt;
}

// The literal written so that it decodes to itself: a backslash before
// ASCII punctuation and an "&" that begins a character reference get a
// backslash of their own. It stands in where the source is not known.
std::string selfDecoding(std::string_view literal) {
  cmark_strbuf scratch;
  cmark_strbuf_init(cmark_get_default_mem_allocator(), &scratch, 0);
  std::string out;
  for (size_t i = 0; i < literal.size(); i++) {
    const char c = literal[i];
    bool escape = c == '\\' && i + 1 < literal.size() && isASCIIPunctuation(literal[i + 1]);
    if (c == '&') {
      const auto* rest = reinterpret_cast<const uint8_t*>(literal.data() + i + 1);
      escape = houdini_unescape_ent(&scratch, rest, static_cast<bufsize_t>(literal.size() - i - 1)) > 0;
      cmark_strbuf_clear(&scratch);
    }
    if (escape) out += '\\';
    out += c;
  }
  cmark_strbuf_free(&scratch);
  return out;
}

}  // namespace

size_t decodedEnd(std::string_view text, size_t begin, std::string_view literal) {
  cmark_strbuf entity;
  cmark_strbuf_init(cmark_get_default_mem_allocator(), &entity, 0);
  size_t i = begin, j = 0;
  bool ok = true;
  while (ok && j < literal.size()) {
    if (i >= text.size()) {
      ok = false;
      break;
    }
    std::string_view piece = text.substr(i, 1);
    size_t width = 1;
    if (text[i] == '\\' && i + 1 < text.size() && isASCIIPunctuation(text[i + 1])) {
      piece = text.substr(i + 1, 1);
      width = 2;
    } else if (text[i] == '&') {
      cmark_strbuf_clear(&entity);
      const auto* rest = reinterpret_cast<const uint8_t*>(text.data() + i + 1);
      const bufsize_t n = houdini_unescape_ent(&entity, rest, static_cast<bufsize_t>(text.size() - i - 1));
      if (n > 0) {
        piece = std::string_view(reinterpret_cast<const char*>(entity.ptr), static_cast<size_t>(entity.size));
        width = 1 + static_cast<size_t>(n);
      }
    }
    ok = literal.substr(j, piece.size()) == piece;
    i += width;
    j += piece.size();
  }
  cmark_strbuf_free(&entity);
  return ok ? i : std::string_view::npos;
}

markdownSource::markdownSource(std::string_view source) : source_(source) {
  if (source.find('\0') != std::string_view::npos) {
    replaced_.reserve(source.size() + 16);
    for (char c : source) {
      if (c == '\0') {
        replaced_ += kReplacement;
      } else {
        replaced_ += c;
      }
    }
    source_ = replaced_;
  }
  lineStarts_.push_back(0);
  for (size_t i = 0; i < source_.size(); i++) {
    if (source_[i] == '\n' || (source_[i] == '\r' && (i + 1 == source_.size() || source_[i + 1] != '\n'))) {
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

const markdownSource::cellText* markdownSource::cellFor(cmark_node* leaf) const {
  if (leaf != cell_.leaf) {
    auto cell = cellOf(leaf, line(cmark_node_get_start_line(leaf)));
    if (!cell) return nullptr;
    unescapePipes(*cell, cell_);
    cell_.leaf = leaf;
    cell_.cell = *cell;
  }
  return &cell_;
}

bool markdownSource::span(cmark_node* node, cmark_node* leaf, int* lineNumber, size_t* begin, size_t* end) const {
  int n = cmark_node_get_start_line(node);
  int start = cmark_node_get_start_column(node);
  int last = cmark_node_get_end_column(node);
  if (n < 1 || cmark_node_get_end_line(node) != n || start < 1 || last < start - 1) return false;
  std::string_view text = line(n);
  if (isTableCell(leaf)) {
    const cellText* c = cellFor(leaf);
    int cellStart = cmark_node_get_start_column(leaf);
    if (c == nullptr || n != cmark_node_get_start_line(leaf) || start < cellStart) return false;
    size_t first = static_cast<size_t>(start - cellStart);
    size_t past = static_cast<size_t>(last - cellStart + 1);
    if (past < first || past > c->text.size()) return false;
    *begin = cellStart - 1 + c->raw[first];
    *end = cellStart - 1 + c->raw[past];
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

std::string_view markdownSource::textOf(cmark_node* node, cmark_node* leaf) const {
  const char* lit = cmark_node_get_literal(node);
  std::string_view literal = lit != nullptr ? lit : "";
  int n = cmark_node_get_start_line(node);
  int start = cmark_node_get_start_column(node);
  int last = cmark_node_get_end_column(node);
  if (leaf == nullptr) return fallback(literal, false);
  if (n < 1 || cmark_node_get_end_line(node) != n) return fallback(literal, isTableCell(leaf));
  std::string_view text = line(n);
  if (isTableCell(leaf)) {
    // Cut in the cell text the parser read, then map back to the raw cell.
    const cellText* c = cellFor(leaf);
    if (c == nullptr || n != cmark_node_get_start_line(leaf)) return fallback(literal, isTableCell(leaf));
    const int cellStart = cmark_node_get_start_column(leaf);
    auto cut = locate(c->text, start - cellStart, last - cellStart + 1, literal);
    if (!cut) return fallback(literal, isTableCell(leaf));
    return c->cell.substr(c->raw[cut->first], c->raw[cut->second] - c->raw[cut->first]);
  }
  long shift = 0;
  if (n > cmark_node_get_start_line(leaf)) {
    shift = static_cast<long>(contentStart(text)) + 1 - cmark_node_get_start_column(leaf);
  }
  auto cut = locate(text, start - 1 + shift, last + shift, literal);
  if (!cut) return fallback(literal, isTableCell(leaf));
  return text.substr(cut->first, cut->second - cut->first);
}

std::string_view markdownSource::fallback(std::string_view literal, bool cell) const {
  fallback_ = selfDecoding(literal);
  if (cell) {
    // A cell is read with every "\\|" as "|" first.
    std::string escaped;
    for (char c : fallback_) {
      if (c == '|') escaped += '\\';
      escaped += c;
    }
    fallback_ = std::move(escaped);
  }
  return fallback_;
}

char markdownSource::firstByte(cmark_node* node, cmark_node* leaf) const {
  int n = 0;
  size_t begin = 0, end = 0;
  if (leaf == nullptr || !span(node, leaf, &n, &begin, &end) || begin >= line(n).size()) return 0;
  return line(n)[begin];
}

}  // namespace zul::renderer
