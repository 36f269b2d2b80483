// Markdown pages: any source renders within the budgets or fails with a
// budget error, and its body holds only the renderer's own tags. The text
// shown for every text node, decoded as the parser decodes text, is the
// parser's own text: a cut from the wrong columns cannot pass.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "page_check.h"
#include "renderer/markdown_source.h"

namespace {

// The paragraph, heading or table cell holding an inline node.
cmark_node* leafOf(cmark_node* n) {
  for (cmark_node* p = cmark_node_parent(n); p != nullptr; p = cmark_node_parent(p)) {
    cmark_node_type t = cmark_node_get_type(p);
    if (t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING ||
        std::strcmp(cmark_node_get_type_string(p), "table_cell") == 0) {
      return p;
    }
  }
  return nullptr;
}

void checkSourceText(std::string_view source) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension("table"));
  cmark_parser_feed(parser, source.data(), source.size());
  cmark_node* document = cmark_parser_finish(parser);
  cmark_parser_free(parser);
  zul::renderer::markdownSource text(source);
  cmark_iter* iter = cmark_iter_new(document);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* n = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || cmark_node_get_type(n) != CMARK_NODE_TEXT) continue;
    cmark_node* leaf = leafOf(n);
    std::string shown(text.textOf(n, leaf));
    // A cell is read with every "\|" as "|" before its text is decoded.
    if (leaf != nullptr && std::strcmp(cmark_node_get_type_string(leaf), "table_cell") == 0) {
      std::string read;
      for (size_t i = 0; i < shown.size(); i++) {
        if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '|') i++;
        read += shown[i];
      }
      shown = std::move(read);
    }
    const char* literal = cmark_node_get_literal(n);
    if (zul::renderer::decodedEnd(shown, 0, literal != nullptr ? literal : "") != shown.size()) __builtin_trap();
  }
  cmark_iter_free(iter);
  cmark_node_free(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  zul::fuzzing::RenderAndCheck("text", "index.md", page);
  if (size <= 262144) checkSourceText(page);
  return 0;
}
