// Markdown pages: the syntax tree of a CommonMark parser with the table
// extension only, walked without recursion into a small fixed element set.
// No HTML of the source passes through: raw HTML is shown as text.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <string>

#include "renderer/engine.h"
#include "renderer/markdown_source.h"
#include "renderer/writers.h"

namespace zul::renderer {
namespace {

struct nodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct iterFree {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};
struct parserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};

std::unique_ptr<cmark_node, nodeFree> parse(std::string_view source) {
  static const bool registered = (cmark_gfm_core_extensions_ensure_registered(), true);
  (void)registered;
  std::unique_ptr<cmark_parser, parserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension("table"));
  cmark_parser_feed(parser.get(), source.data(), source.size());
  return std::unique_ptr<cmark_node, nodeFree>(cmark_parser_finish(parser.get()));
}

std::string_view literalOf(cmark_node* n) {
  const char* lit = cmark_node_get_literal(n);
  return lit != nullptr ? lit : "";
}

// The node kinds of the table extension, known by name.
enum class tableKind { kNone, kTable, kHeader, kRow, kCell };

tableKind tableKindOf(cmark_node* n) {
  const char* name = cmark_node_get_type_string(n);
  if (std::strncmp(name, "table", 5) != 0) return tableKind::kNone;
  if (std::strcmp(name, "table") == 0) return tableKind::kTable;
  if (std::strcmp(name, "table_header") == 0) return tableKind::kHeader;
  if (std::strcmp(name, "table_row") == 0) return tableKind::kRow;
  if (std::strcmp(name, "table_cell") == 0) return tableKind::kCell;
  return tableKind::kNone;
}

// Paragraphs, headings and table cells hold the inline nodes; an inline
// node's position is relative to the one it is in.
bool isLeafBlock(cmark_node* n) {
  cmark_node_type t = cmark_node_get_type(n);
  return t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING || tableKindOf(n) == tableKind::kCell;
}

// The paragraphs of a tight list's items are plain text blocks, written
// without an element.
bool inTightList(cmark_node* paragraph) {
  cmark_node* item = cmark_node_parent(paragraph);
  if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
  cmark_node* list = cmark_node_parent(item);
  return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

const char* cellOpening(cmark_node* cell) {
  cmark_node* row = cmark_node_parent(cell);
  cmark_node* table = row != nullptr ? cmark_node_parent(row) : nullptr;
  if (table == nullptr) return "<td>";
  uint16_t column = 0;
  for (cmark_node* c = cmark_node_previous(cell); c != nullptr; c = cmark_node_previous(c)) column++;
  if (column >= cmark_gfm_extensions_get_table_columns(table)) return "<td>";
  switch (cmark_gfm_extensions_get_table_alignments(table)[column]) {
    case 'r': return "<td style=\"text-align:right\">";
    case 'c': return "<td style=\"text-align:center\">";
    default: return "<td>";
  }
}

class markdownWriter {
 public:
  markdownWriter(engine& e, std::string_view source) : e_(e), source_(source) {}

  Result<std::string> run(cmark_node* document);

 private:
  Status onEnter(cmark_iter* iter, cmark_node* n);
  void onExit(cmark_node* n);
  std::string plainText(cmark_node* n) const;
  bool isAutolink(cmark_node* link) const;

  engine& e_;
  markdownSource source_;
  std::string out_;
  cmark_node* leaf_ = nullptr;  // the leaf block being walked
};

Result<std::string> markdownWriter::run(cmark_node* document) {
  out_.reserve(source_.size() + source_.size() / 4);
  std::unique_ptr<cmark_iter, iterFree> iter(cmark_iter_new(document));
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    ZUL_RETURN_IF_ERROR(e_.checkLinks());
    cmark_node* n = cmark_iter_get_node(iter.get());
    if (ev == CMARK_EVENT_ENTER) {
      ZUL_RETURN_IF_ERROR(onEnter(iter.get(), n));
    } else {
      onExit(n);
      e_.leave();
    }
  }
  return std::move(out_);
}

Status markdownWriter::onEnter(cmark_iter* iter, cmark_node* n) {
  cmark_node_type type = cmark_node_get_type(n);
  // Line breaks belong to the text before them: they write a newline or a
  // break but are not nodes of their own for the budgets.
  if (type == CMARK_NODE_SOFTBREAK) {
    out_ += '\n';
    return {};
  }
  if (type == CMARK_NODE_LINEBREAK) {
    out_ += "<br>";
    return {};
  }
  ZUL_RETURN_IF_ERROR(e_.enter());
  if (isLeafBlock(n)) leaf_ = n;
  switch (type) {
    case CMARK_NODE_PARAGRAPH:
      if (!inTightList(n)) writeTag(&out_, "p", false);
      return {};
    case CMARK_NODE_HEADING: {
      char name[3] = {'h', static_cast<char>('0' + cmark_node_get_heading_level(n)), 0};
      writeTag(&out_, name, false);
      return {};
    }
    case CMARK_NODE_BLOCK_QUOTE: writeTag(&out_, "blockquote", false); return {};
    case CMARK_NODE_LIST:
      writeTag(&out_, cmark_node_get_list_type(n) == CMARK_ORDERED_LIST ? "ol" : "ul", false);
      return {};
    case CMARK_NODE_ITEM: writeTag(&out_, "li", false); return {};
    case CMARK_NODE_EMPH: writeTag(&out_, "em", false); return {};
    case CMARK_NODE_STRONG: writeTag(&out_, "strong", false); return {};
    case CMARK_NODE_LINK: {
      if (isAutolink(n)) {
        cmark_node* child = cmark_node_first_child(n);
        std::string label(child != nullptr ? literalOf(child) : "");
        writeLinkOpening(&out_, e_.addLink(std::move(label), cmark_node_get_url(n)).number);
        out_ += "</span>";
        cmark_iter_reset(iter, n, CMARK_EVENT_EXIT);  // the children are not walked
        e_.leave();
        return {};
      }
      writeLinkOpening(&out_, e_.addLink(plainText(n), cmark_node_get_url(n)).number);
      return {};
    }
    case CMARK_NODE_IMAGE:
      e_.renderImage(&out_, cmark_node_get_url(n), plainText(n), {}, {});
      cmark_iter_reset(iter, n, CMARK_EVENT_EXIT);
      e_.leave();
      return {};
    default: break;
  }
  // Leaf nodes get no exit event: they are written and left here;
  // containers are left on their exit event.
  switch (type) {
    case CMARK_NODE_THEMATIC_BREAK: out_ += "<hr>"; break;
    case CMARK_NODE_CODE_BLOCK:
      out_ += "<pre><code>";
      writeEscaped(&out_, literalOf(n));
      out_ += "</code></pre>";
      break;
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE: writeEscaped(&out_, literalOf(n)); break;
    case CMARK_NODE_TEXT: writeEscaped(&out_, source_.textOf(n, leaf_)); break;
    case CMARK_NODE_CODE:
      writeTag(&out_, "code", false);
      writeEscaped(&out_, literalOf(n));
      writeTag(&out_, "code", true);
      break;
    default:
      switch (tableKindOf(n)) {
        case tableKind::kTable: writeTag(&out_, "table", false); return {};
        case tableKind::kHeader: writeTag(&out_, "thead", false); return {};
        case tableKind::kRow: writeTag(&out_, "tr", false); return {};
        case tableKind::kCell: out_ += cellOpening(n); return {};
        case tableKind::kNone: return {};  // other containers (the document) write nothing
      }
  }
  e_.leave();
  return {};
}

void markdownWriter::onExit(cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH:
      if (!inTightList(n)) writeTag(&out_, "p", true);
      return;
    case CMARK_NODE_HEADING: {
      char name[3] = {'h', static_cast<char>('0' + cmark_node_get_heading_level(n)), 0};
      writeTag(&out_, name, true);
      return;
    }
    case CMARK_NODE_BLOCK_QUOTE: writeTag(&out_, "blockquote", true); return;
    case CMARK_NODE_LIST:
      writeTag(&out_, cmark_node_get_list_type(n) == CMARK_ORDERED_LIST ? "ol" : "ul", true);
      return;
    case CMARK_NODE_ITEM: writeTag(&out_, "li", true); return;
    case CMARK_NODE_EMPH: writeTag(&out_, "em", true); return;
    case CMARK_NODE_STRONG: writeTag(&out_, "strong", true); return;
    case CMARK_NODE_LINK: out_ += "</span>"; return;
    default: break;
  }
  switch (tableKindOf(n)) {
    case tableKind::kTable: writeTag(&out_, "table", true); return;
    case tableKind::kHeader: writeTag(&out_, "thead", true); return;
    case tableKind::kRow: writeTag(&out_, "tr", true); return;
    case tableKind::kCell: out_ += "</td>"; return;
    case tableKind::kNone: return;
  }
}

// The text of the text and code nodes below n, with a newline for each soft
// line break.
std::string markdownWriter::plainText(cmark_node* n) const {
  std::string text;
  std::unique_ptr<cmark_iter, iterFree> iter(cmark_iter_new(n));
  for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* c = cmark_iter_get_node(iter.get());
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT: text.append(source_.textOf(c, leaf_)); break;
      case CMARK_NODE_CODE: text.append(literalOf(c)); break;
      case CMARK_NODE_SOFTBREAK: text += '\n'; break;
      default: break;
    }
  }
  return text;
}

// An automatic link is written between angle brackets; the parser gives it
// as a link whose only child is its text.
bool markdownWriter::isAutolink(cmark_node* link) const {
  return source_.firstByte(link, leaf_) == '<';
}

}  // namespace

Result<std::string> renderMarkdown(engine& e, std::string_view source) {
  auto document = parse(source);
  if (!document) return Fail("markdown parser failed");
  markdownWriter w(e, source);
  return w.run(document.get());
}

}  // namespace zul::renderer
